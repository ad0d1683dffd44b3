// halvenmark-doctor: says why the updater finds no adapter, and how to fix it; repairs the one
// thing of an adapter that the updater's users cannot set otherwise, CBUS pin 2's function. See
// its manual page (halvenmark-doctor(1)).
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/SessionLog.h"
#include "catalogue/Utf8Path.h"
#include "doctor/Diagnosis.h"
#include "doctor/UsbProbe.h"
#include "link/DynamicLibrary.h"
#include "tools/doctor/EepromRepair.h"
#include "tools/doctor/FirmwareProbe.h"
#ifdef _WIN32
#include "app/win32/WindowsProcess.h"
#endif

namespace {

constexpr int kExitOpens = 0;
constexpr int kExitNoAdapter = 1;
constexpr int kExitUsage = 2;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr const char* kUsage =
    "usage: halvenmark-doctor\n"
    "       halvenmark-doctor --fix-cbus [--adapter KIND|SERIAL] [--yes]\n"
    "       halvenmark-doctor --restore-eeprom BACKUP [--adapter KIND|SERIAL] [--force] [--yes]\n"
    "Without options it only looks: it finds the FTDI devices on USB, tells which of them the\n"
    "Halvenmark Firmware Updater would open and why it opens none, and which firmware the\n"
    "updater would use (taken from the maker's updater program, or a firmware pack). It\n"
    "writes nothing to any device and changes nothing on the machine; its lines \"check:\"\n"
    "give commands that look, \"fix:\" commands that change something. Exit code: 0 when the\n"
    "updater would open an adapter that can wake a device, 1 when not, 2 a usage error.\n"
    "These two options WRITE the adapter's EEPROM:\n"
    "  --fix-cbus        puts CBUS pin 2 into I/O mode and changes nothing else\n"
    "  --restore-eeprom  writes a backup the doctor made back into the chip it was read from\n"
    "                    (--force: into another chip of its USB ids, which then takes its\n"
    "                    serial and strings)\n"
    "Both back the whole EEPROM up first, ask before writing (unless --yes) and read every word\n"
    "back; KIND is programmer, telemetry or serial-link. Exit code: 0 done, 1 not done, 2 a\n"
    "usage error or an adapter to name.\n";

// The folder the doctor runs from, where the updater's own firmware folder would be: on Windows
// from the system in UTF-16, as a folder named in any language reads whole.
std::filesystem::path programFolder(const char* argv0) {
#ifdef _WIN32
    static_cast<void>(argv0);
    return halvenmark::win32::programPath().parent_path();
#else
    return std::filesystem::path(argv0).parent_path();
#endif
}

int usageError(const std::string& why) {
    std::cerr << "halvenmark-doctor: " << why << '\n' << kUsage;
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace halvenmark::doctor;
    // FTDI's library, and every other, only from the program's folder and the system's.
    halvenmark::keepLibrariesToSafeFolders();
#ifdef _WIN32
    // Its report is UTF-8 (folders named in any language); the shell's code page comes back after.
    const halvenmark::win32::Utf8Console console;
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<EepromCommand> repair;
    EepromCommand options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return kExitOpens;
        } else if (arg == "--fix-cbus" && !repair) {
            repair.emplace().kind = EepromCommand::Kind::FixCbus;
        } else if (arg == "--restore-eeprom" && !repair && hasValue) {
            repair.emplace().kind = EepromCommand::Kind::Restore;
            repair->backup = args[++i];
        } else if (arg == "--yes") {
            options.yes = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--adapter" && hasValue) {
            options.adapter = args[++i];
        } else {
            return usageError("unknown or misplaced option '" + arg + "'");
        }
    }
    if (!repair && (options.yes || options.adapter || options.force)) {
        return usageError("--yes and --adapter go with --fix-cbus or --restore-eeprom");
    }
    if (options.force && repair->kind != EepromCommand::Kind::Restore) {
        return usageError("--force goes with --restore-eeprom");
    }
    if (repair) {
        repair->yes = options.yes;
        repair->adapter = options.adapter;
        repair->force = options.force;
        return runEepromCommand(*repair, halvenmark::processEnvironment(), std::cin, std::cout);
    }
    Findings findings = probeSystem();
    findings.firmware =
        probeFirmware(halvenmark::processEnvironment(), kWindows, programFolder(argv[0]));
    const std::filesystem::path sessions =
        halvenmark::sessionLogFolder(halvenmark::processEnvironment(), kWindows);
    findings.sessions.folder = halvenmark::utf8Of(sessions);
    if (const auto last = halvenmark::lastSessionLog(sessions)) {
        findings.sessions.last = halvenmark::utf8Of(*last);
    }
    const Diagnosis diagnosis = diagnose(findings);
    printReport(findings, diagnosis, std::cout);
    return diagnosis.works() ? kExitOpens : kExitNoAdapter;
}
