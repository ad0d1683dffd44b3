// The doctor's CBUS repair against the emulated FT232R, from the broken adapter to a found
// device: the backup, the question, the restore, and the refusals that write nothing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <ostream>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/usb/Ft232r.h"
#include "support/RunCommand.h"

namespace {

namespace fs = std::filesystem;

using Result = halvenmark::testing::CommandResult;
using halvenmark::testing::runCommand;

// A session on the emulated adapters of OPTIONS, where SCRIPT (a shell script) runs: D is the
// doctor, with its backups in $STATE; U STEPS runs the updater (over a store of product images),
// its window pressed through STEPS; replug unplugs every adapter and plugs it in again.
struct Session {
    // The template must be a writable array because mkdtemp replaces the trailing XXXXXX in place
    // with a unique suffix and creates that folder; the result becomes the root for the script,
    // the state and every XDG path of the session.
    Session() {
        char name[] = "/tmp/halvenmark-repair-XXXXXX";
        folder = ::mkdtemp(name);
    }
    // Removes the session's whole folder recursively, including the script, the doctor's backups
    // and any files the tests wrote there, so sessions leave nothing behind and never share state.
    ~Session() { fs::remove_all(folder); }

    // Writes the script, then runs it under the bench's usb-run with OPTIONS choosing the emulated
    // faults and adapters; 2>&1 merges stderr into the captured output that says() searches, and
    // timeout 120 bounds a hung run.
    Result operator()(const std::string& options, const std::string& script) const {
        // D passes its arguments straight to the doctor; U joins its arguments into
        // HALVENMARK_DRIVE, preloads the window driver on top of any existing LD_PRELOAD and hides
        // the updater's stderr; replug signals the shell's parent and waits half a second before
        // the script goes on.
        const std::string prelude =
            "D() { " HALVENMARK_DOCTOR
            " \"$@\"; }; "
            "U() { HALVENMARK_DRIVE=\"$*\" LD_PRELOAD=\"$LD_PRELOAD:" HALVENMARK_DRIVE_WINDOW
            "\" " HALVENMARK_UPDATER_PRODUCT_STORE
            " 2>/dev/null; }; "
            "replug() { kill -USR1 $PPID; sleep 0.5; }; ";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before runCommand starts sh on it.
        std::ofstream(folder + "/script") << prelude << script << '\n';
        // STATE and XDG_STATE_HOME both point at folder/state, so the $STATE paths the scripts use
        // and the folder backups() lists are the same place.
        return runCommand("env STATE=" + folder + "/state XDG_STATE_HOME=" + folder +
                          "/state XDG_RUNTIME_DIR=" + folder + " XDG_DATA_HOME=" + folder +
                          " XDG_DATA_DIRS=" + folder + " QT_QPA_PLATFORM=offscreen timeout 120 " +
                          HALVENMARK_BENCH " usb-run " + options + " -- sh " + folder +
                          "/script 2>&1");
    }

    // Lists the .bin files the doctor left under the session's state, in no set order; the
    // error_code overload makes a folder that was never created give an empty list instead of
    // throwing.
    std::vector<fs::path> backups() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry :
             fs::directory_iterator(folder + "/state/halvenmark-updater", error)) {
            if (entry.path().extension() == ".bin")
                found.push_back(entry.path());
        }
        return found;
    }

    std::string folder;
};

// Plain substring search over stdout and stderr together; the tests end their expected text with
// "\n" where a longer line must not match, as "fix: 1" would also match "fix: 10".
bool says(const Result& result, const std::string& text) {
    return result.out.find(text) != std::string::npos;
}

// Reads the whole file as raw bytes; a missing file gives an empty vector, which then fails the
// comparison.
std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UsbRepairTest, TheRepairTakesTheAdapterFromNoDeviceToAFoundDevice) {
    const Session session;
    const Result result =
        session("--usb-fault cbus-not-io",
                "U find close; D > /dev/null; echo \"before: $?\"; "
                "D --fix-cbus --yes; echo \"fix: $?\"; replug; "
                "D | grep 'CBUS pin 2'; D > /dev/null; echo \"after: $?\"; U find close");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // The first "U find close" must fail to see the adapter and the last one must find it, so the
    // test checks both lines and that the failure comes first.
    const auto before = result.out.find("message: Check Device | No device detected!");
    const auto found = result.out.find("  -  Upgrading to: v");
    EXPECT_NE(before, std::string::npos) << result.out;
    EXPECT_NE(found, std::string::npos) << result.out;
    EXPECT_LT(before, found) << result.out;
    // The doctor exits 1 while the pin is wrong and 0 once it is right, as "after: 0" checks
    // below.
    EXPECT_TRUE(says(result, "before: 1\n")) << result.out;
    EXPECT_TRUE(says(result,
                     "the repair changes that pin's function and the checksum, nothing "
                     "else (words 0x0A 0x3F)"))
        << result.out;
    EXPECT_TRUE(says(result, "written and read back, every word as intended")) << result.out;
    EXPECT_TRUE(says(result, "fix: 0\n")) << result.out;
    EXPECT_TRUE(says(result, "CBUS pin 2: I/O mode, as the updater needs it")) << result.out;
    EXPECT_TRUE(says(result, "after: 0\n")) << result.out;

    // The backup is the whole EEPROM as it was.
    const auto backups = session.backups();
    // Only the --fix-cbus run writes a backup, so exactly one is expected; ASSERT stops the test
    // before backups[0] is read from an empty list.
    ASSERT_EQ(backups.size(), 1u) << result.out;
    // rfind with position 0 is a starts-with test: the name must begin with the serial's prefix.
    EXPECT_EQ(backups[0].filename().string().rfind("eeprom-HM000001-", 0), 0u);
    namespace usb = halvenmark::sim::usb;
    // The backup must equal the image the emulation builds with kCbusTxden for the pin, that is,
    // the EEPROM before the repair changed it.
    EXPECT_EQ(bytesOf(backups[0]),
              usb::ft232rEeprom({"Halvenmark", "Halvenmark Device Programmer", "HM000001"},
                                usb::kCbusTxden));
}

// Three answers in turn: "n", end of input from /dev/null, and "y"; only the last may change the
// chip.
TEST(UsbRepairTest, NothingIsWrittenUnlessTheQuestionIsAnsweredYes) {
    const Session session;
    const Result result =
        session("--usb-fault cbus-not-io",
                "echo n | D --fix-cbus; echo \"no: $?\"; "
                "D --fix-cbus < /dev/null; echo \"none: $?\"; "
                "D | grep 'CBUS pin 2:'; "
                "echo y | D --fix-cbus; echo \"yes: $?\"; D | grep 'CBUS pin 2:'");
    // The expected text shows the answer "n" right after the prompt and says a backup already
    // exists even though nothing was written.
    EXPECT_TRUE(says(result,
                     "Write the EEPROM of the Halvenmark Device Programmer (serial "
                     "HM000001)? [y/N] n\nnothing written; the backup stays at "))
        << result.out;
    EXPECT_TRUE(says(result, "no: 1\n")) << result.out;
    EXPECT_TRUE(says(result, "none: 1\n")) << result.out;
    // The grep just after the end-of-input refusal still reports the pin unchanged, so neither
    // refusal wrote the EEPROM.
    EXPECT_TRUE(says(result, "none: 1\n    CBUS pin 2: not I/O mode\n")) << result.out;
    EXPECT_TRUE(says(result, "yes: 0\n    CBUS pin 2: I/O mode")) << result.out;
}

TEST(UsbRepairTest, ABackupIsWrittenBackAsItWas) {
    const Session session;
    const Result result = session("--usb-fault cbus-not-io",
                                  "D --fix-cbus --yes > /dev/null; D | grep 'CBUS pin 2:'; "
                                  "D --restore-eeprom \"$STATE\"/halvenmark-updater/*.bin --yes; "
                                  "echo \"restore: $?\"; D | grep 'CBUS pin 2:'");
    EXPECT_TRUE(says(result, "    CBUS pin 2: I/O mode")) << result.out;
    EXPECT_TRUE(says(result, "the EEPROM holds the backup again")) << result.out;
    // After the restore the pin reads "not I/O mode" again, so the restore put back the image from
    // before the repair.
    EXPECT_TRUE(says(result, "restore: 0\n    CBUS pin 2: not I/O mode\n")) << result.out;
}

// Each case writes nothing, or, when the chip fails half-way, says so, keeps the backup and
// says how to restore it.
struct Refusal {
    // Used both as the test's name suffix, which must stay letters and digits only, and by
    // PrintTo.
    const char* name;
    std::string options;
    std::string doctorOptions;
    // Expected exit status of the doctor: 0 when no repair is needed, 2 when several adapters
    // leave the choice open, 1 for every other case here.
    int exitCode;
    std::string said;
    // One only where the write failed part-way, since that case keeps the backup for the restore;
    // every other case expects none.
    std::size_t backups;
};

// Failures name the case, not its bytes.
void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.name;
}

class UsbRepairRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(UsbRepairRefusalTest, SaysWhyAndLeavesWhatItMust) {
    const Refusal& r = GetParam();
    const Session session;
    const Result result =
        session(r.options, "D --fix-cbus --yes " + r.doctorOptions + "; echo \"fix: $?\"");
    // The "\n" keeps one exit code from matching as the prefix of a longer one.
    EXPECT_TRUE(says(result, "fix: " + std::to_string(r.exitCode) + "\n")) << result.out;
    EXPECT_TRUE(says(result, r.said)) << result.out;
    EXPECT_EQ(session.backups().size(), r.backups) << result.out;
}

// eeprom-refuses=62 is decimal, so the refused word is reported as 0x3E.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbRepairRefusalTest,
    ::testing::Values(
        Refusal{"AnotherChip", "--usb-fault other-chip", "", 1,
                "is built on another FTDI chip than an FT232R or FT-X: the doctor repairs only "
                "those; nothing written",
                0},
        Refusal{"ABadChecksum", "--usb-fault cbus-not-io --usb-fault bad-eeprom-checksum", "", 1,
                "fails its checksum", 0},
        Refusal{"AWriteThatFailsHalfWay", "--usb-fault cbus-not-io --usb-fault eeprom-refuses=62",
                "", 1,
                "the write failed: the EEPROM refused word 0x3E\nthe EEPROM of the Halvenmark "
                "Device Programmer (serial HM000001) may now hold part of the change.",
                1},
        Refusal{"AnAdapterThatNeedsNoRepair", "", "", 0, "is in I/O mode already", 0},
        Refusal{"SeveralAdaptersUnnamed", "--adapter programmer,telemetry", "", 2,
                "name one with --adapter KIND or --adapter SERIAL:\n  --adapter HM000001", 0},
        Refusal{"NoAdapterOfTheUpdater", "--usb-fault product=FT232R-USB-UART", "", 1,
                "no adapter of the updater is plugged in: nothing written", 0},
        Refusal{"AnAdapterThisUserMayNotOpen", "--usb-fault no-permission", "", 1,
                "no adapter of the updater could be opened (1 FTDI device(s) did not open", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary stream closes at the end of the statement, so the file is complete before any
// session reads it.
void writeBackup(const std::string& file, const std::vector<std::uint8_t>& image) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

// An adapter cut off during a repair may come back with its chip's own product string: the
// restore finds it by the backup's USB ids and serial, says which chip it writes, and writes it.
TEST(UsbRepairTest, AChipBackWithItsDefaultStringsIsFoundByTheBackupsIdsAndSerial) {
    namespace usb = halvenmark::sim::usb;
    const Session session;
    // The backup's serial HM000001 matches the emulated adapter, while the fault changes only its
    // product string.
    writeBackup(session.folder + "/backup.bin",
                usb::ft232rEeprom({"Halvenmark", "Halvenmark Device Programmer", "HM000001"},
                                  usb::kCbusIoMode));
    const Result result =
        session("--usb-fault product=FT232R-USB-UART",
                "D --restore-eeprom " + session.folder + "/backup.bin --yes; echo \"restore: $?\"");
    EXPECT_TRUE(says(result, "about to write the backup " + session.folder +
                                 "/backup.bin into the EEPROM of the FTDI chip 0403:6001 "
                                 "\"FT232R-USB-UART\" (serial HM000001), an FT232R chip\n"))
        << result.out;
    EXPECT_TRUE(says(result, "the EEPROM holds the backup again\n")) << result.out;
    EXPECT_TRUE(says(result, "restore: 0\n")) << result.out;
}

// A backup goes back only into the chip it was read from: into another, with --force alone, and
// the user is told what changes.
TEST(UsbRepairTest, ABackupOfAnotherChipIsWrittenOnlyWithForce) {
    namespace usb = halvenmark::sim::usb;
    const Session session;
    // The serial HM000099 differs from the plugged adapter's HM000001, so no chip matches without
    // --force.
    writeBackup(session.folder + "/other.bin",
                usb::ft232rEeprom({"Halvenmark", "Halvenmark Device Programmer", "HM000099"},
                                  usb::kCbusIoMode));
    // The same command runs twice, the second time with --force appended, so the plain run and the
    // forced run differ only in that flag.
    const std::string restore = "D --restore-eeprom " + session.folder + "/other.bin --yes";
    const Result result =
        session("--usb-fault cbus-not-io",
                restore + "; echo \"plain: $?\"; " + restore + " --force; echo \"forced: $?\"");
    EXPECT_TRUE(says(result,
                     "no FTDI chip with the backup's USB ids and serial \"HM000099\" is "
                     "plugged in (--force writes it into another chip of its ids): nothing "
                     "written\nplain: 1\n"))
        << result.out;
    EXPECT_TRUE(says(result,
                     "the backup is of another chip (serial \"HM000099\"): this chip's "
                     "serial changes from \"HM000001\" to \"HM000099\""))
        << result.out;
    EXPECT_TRUE(says(result, "forced: 0\n")) << result.out;
}

TEST(UsbRepairTest, AFileLargerThanAnyEepromIsNoBackup) {
    const Session session;
    // 1 << 20 is 1,048,576 bytes of 0xFF, far more than any EEPROM the doctor handles.
    writeBackup(session.folder + "/large.bin", std::vector<std::uint8_t>(1 << 20, 0xFF));
    const Result result = session(
        "", "D --restore-eeprom " + session.folder + "/large.bin --yes; echo \"restore: $?\"");
    EXPECT_TRUE(says(result,
                     "/large.bin is no EEPROM backup: it is larger than any EEPROM; "
                     "nothing written\nrestore: 1\n"))
        << result.out;
}

TEST(UsbRepairTest, AHalfWrittenEepromIsRestoredFromItsBackup) {
    const Session session;
    // The refusal applies only to the telemetry adapter, and --adapter telemetry makes the doctor
    // repair that one, so the fix fails part-way and exits 1.
    const Result result = session(
        "--usb-fault cbus-not-io --usb-fault eeprom-refuses=62:telemetry "
        "--adapter telemetry",
        "D --fix-cbus --yes > /dev/null; echo \"fix: $?\"; "
        "D --restore-eeprom \"$STATE\"/halvenmark-updater/*.bin --yes; "
        "echo \"restore: $?\"");
    // The refused word is the checksum's pair, so the restore writes the pair of CBUS pin 2 back
    // alone, which the chip takes.
    EXPECT_TRUE(says(result, "fix: 1\n")) << result.out;
    EXPECT_TRUE(says(result, "the EEPROM holds the backup again")) << result.out;
    EXPECT_TRUE(says(result, "restore: 0\n")) << result.out;
}

}  // namespace
