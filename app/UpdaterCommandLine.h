#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvenmark {

// What the updater's command line asks for. Everything but Run works without a display.
struct UpdaterCommand {
    enum class Kind {
        Run,
        Help,
        Version,
        CheckFirmware,
        InstallFirmware,
        RemoveFirmware,
        AddFirmware,
        // The command line beside the window: the adapters, or a device on one (or every) adapter.
        ListAdapters,
        Identify,
        Verify,
        Flash,
        UsageError
    };
    Kind kind = Kind::Run;
    std::optional<std::string> pack;  // --firmware, --check-firmware or --install-firmware
    // A file given alone (dropped on the program's icon, "Open with"): checked and offered for
    // install before the window starts up.
    std::optional<std::string> offered;
    std::string error;  // for UsageError
    // identify, verify, flash: the adapter named (a kind or a serial number), or every one.
    std::optional<std::string> adapter;
    bool all = false;
    bool yes = false;   // flash without asking
    bool json = false;  // one JSON object per line, for scripts

    bool worksOnDevices() const {
        return kind == Kind::Identify || kind == Kind::Verify || kind == Kind::Flash;
    }
};

UpdaterCommand parseUpdaterCommandLine(const std::vector<std::string>& args);

constexpr int kExitUpdaterUsage = 2;

// The command line's exit codes.
constexpr int kExitAllDone = 0;
constexpr int kExitDeviceFailed = 1;  // or verify found a difference; with --all, any of them
constexpr int kExitRefused = 2;       // a usage error, or a flash not agreed to (nothing written)
constexpr int kExitNoAdapter = 3;     // none attached, or the one named is not there
constexpr int kExitNoFirmware = 4;    // no firmware for the device

// How the program is called, line by line; a usage error prints it alone, under its reason.
constexpr const char* kUpdaterSynopsis =
    "usage: halvenmark-updater [--firmware PACK]\n"
    "       halvenmark-updater PACK\n"
    "       halvenmark-updater --check-firmware PACK\n"
    "       halvenmark-updater --install-firmware PACK\n"
    "       halvenmark-updater --remove-firmware\n"
    "       halvenmark-updater --add-firmware\n"
    "       halvenmark-updater adapters [--json]\n"
    "       halvenmark-updater identify|verify|flash [--adapter KIND|SERIAL | --all] [--yes]\n"
    "                          [--json] [--firmware PACK]\n"
    "       halvenmark-updater --help | --version\n";
// What --help adds: what the program does, each option and the exit codes.
constexpr const char* kUpdaterDetails =
    "Finds the Halvenmark device on the USB programming adapter, says what it is and which\n"
    "firmware it will get, writes it and reads every byte back.\n"
    "PACK is a firmware pack (a folder or a .zip), or the maker's own updater program (.exe, or a\n"
    ".zip that holds it), whose firmware images are taken from it.\n"
    "  --firmware PACK          flash with the images of PACK instead of the installed ones\n"
    "  PACK                     offer to install PACK, then open the window\n"
    "  --check-firmware PACK    check PACK as the updater would and list what it holds\n"
    "  --install-firmware PACK  check PACK and install it as this user's firmware\n"
    "  --remove-firmware        remove this user's installed firmware\n"
    "  --add-firmware           open the firmware dialog alone (no adapter needed) and add "
    "firmware\n"
    "  adapters                 list the adapters attached: kind, serial number, backend, and\n"
    "                           whether it opens (if not, why)\n"
    "  identify                 say what the device is, its version, the version it would get\n"
    "                           and where that firmware comes from\n"
    "  verify                   read the device back and compare it with what a flash would\n"
    "                           leave there; writes nothing\n"
    "  flash                    identify, then write the firmware and read every byte back\n"
    "  --adapter KIND|SERIAL    the adapter to use: programmer, telemetry, serial-link or a\n"
    "                           serial number (default: the first, as the window takes it)\n"
    "  --all                    every adapter attached, all at once\n"
    "  --yes                    flash without asking (needed where there is no terminal)\n"
    "  --json                   one JSON object per line, for scripts\n"
    "A pack is checked whole before any adapter is opened; one that fails a check is refused.\n"
    "Exit code: 0 done, 1 refused or not done (a device failed, or verify found a difference),\n"
    "2 a usage error (or flash not agreed to: no --yes and no terminal, or not answered y),\n"
    "3 no adapter (or not the one named), 4 no firmware for the device.\n"
#ifdef _WIN32
    // The manual the setup installs beside the program, and links in the Start menu.
    "See the manual: docs\\halvenmark-updater.txt beside the program, or \"Halvenmark Firmware\n"
    "Updater Manual\" in the Start menu.\n";
#else
    "See halvenmark-updater(1).\n";
#endif

}  // namespace halvenmark
