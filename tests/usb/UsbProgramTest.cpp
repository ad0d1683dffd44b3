// The product executable over the emulated adapters (halvenmark-bench usb-run), its window used
// from inside by the drive helper as a person would use it, and the bench's own refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "protocol/Messages.h"
#include "support/RunCommand.h"

namespace {

using Result = halvenmark::testing::CommandResult;

Result run(const std::string& command) {
    return halvenmark::testing::runCommand(command);
}

// A temporary folder, removed with everything in it.
struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/halvenmark-usb-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// The updater under usb-run with OPTIONS, pressing STEPS, in a runtime folder of its own (the
// single-instance lock lives there) and with data and state folders of its own (an installed
// firmware pack lives in `data`, the session logs in `state`; by default none); by default the
// build over a store of product images.
Result updater(const std::string& options, const std::string& steps,
               const std::string& program = HALVENMARK_UPDATER_PRODUCT_STORE,
               const std::string& errors = "2>/dev/null", const std::string& data = "",
               const std::string& state = "") {
    const TempFolder runtime;
    // The helper is preloaded into the bench and the updater only: timeout, which the sanitizer
    // build's helper cannot be loaded into, comes first.
    return run("timeout 120 env XDG_RUNTIME_DIR=" + runtime.path +
               " XDG_DATA_HOME=" + (data.empty() ? runtime.path : data) + " XDG_STATE_HOME=" +
               (state.empty() ? runtime.path : state) + " XDG_DATA_DIRS=" + runtime.path +
               " QT_QPA_PLATFORM=offscreen " + "HALVENMARK_DRIVE='" + steps +
               "' LD_PRELOAD=" HALVENMARK_DRIVE_WINDOW " " HALVENMARK_BENCH " usb-run " + options +
               " -- " + program + " " + errors);
}

std::string lineOf(const std::string& text, const std::string& start) {
    const auto at = text.find("\n" + start);
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(UsbProgramTest, WithAStoreOfProductImagesTheUpdaterFlashesAndTheDeviceHoldsTheImage) {
    const Result usb = updater("--memory --device 0x30", "find flash close");
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_NE(usb.out.find("status: Flash Complete!\n"), std::string::npos) << usb.out;
    EXPECT_EQ(usb.out.find("message: "), std::string::npos) << usb.out;
    // The same memory as a flash over the simulated adapter leaves.
    const Result simulated = run(HALVENMARK_BENCH " --memory --device 0x30");
    EXPECT_EQ(lineOf(usb.out, "memory-sha256: "), lineOf(simulated.out, "memory-sha256: "));
    EXPECT_NE(lineOf(usb.out, "memory-sha256: "), "");
    EXPECT_NE(usb.out.find("\nexit: 0\n"), std::string::npos);
}

TEST(UsbProgramTest, WithPlaceholderImagesTheUpdaterShowsTheDeviceWithoutFirmwareAndWritesNothing) {
    const Result usb =
        updater("--memory --device 0x30", "find flash close", HALVENMARK_UPDATER, "2>&1");
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_NE(usb.out.find("message: Firmware Not Installed | The firmware for this device is not "
                           "installed"),
              std::string::npos)
        << usb.out;
    EXPECT_NE(usb.out.find("halvenmark-updater: this build carries placeholder firmware images"),
              std::string::npos)
        << usb.out;
    EXPECT_EQ(usb.out.find("Flash Complete!"), std::string::npos) << usb.out;
    EXPECT_EQ(usb.out.find("written: "), std::string::npos) << usb.out;
    EXPECT_NE(usb.out.find("\nexit: 0\n"), std::string::npos);
}

// A firmware pack of the product's images for the Tandem A V2 Expander (image 400): random bytes
// of the store's size, put into a copy of the store with the resource tool and packed by it.
struct ExpanderPack {
    ExpanderPack() {
        const std::string store = folder.path + "/store";
        std::mt19937 generator(400);
        std::string image(65536, '\0');
        for (char& byte : image)
            byte = static_cast<char>(generator());
        std::ofstream(folder.path + "/400.bin", std::ios::binary) << image;
        const Result made = run(HALVENMARK_RESOURCES " placeholders " + store +
                                " && " HALVENMARK_RESOURCES " put " + store + " jpg 400 " +
                                folder.path + "/400.bin && " HALVENMARK_RESOURCES " pack " + store +
                                " " + zip + " --name Expanders --version 7 2>&1");
        EXPECT_EQ(made.exitCode, 0) << made.out;
    }
    TempFolder folder;
    std::string zip = folder.path + "/expanders.zip";
};

TEST(UsbProgramTest,
     WithAFirmwarePackTheProductExecutableFlashesWhatItsStoreOnlyHoldsAsPlaceholder) {
    const ExpanderPack pack;
    const Result usb = updater("--memory --device 0x30", "find flash close",
                               HALVENMARK_UPDATER " --firmware " + pack.zip, "2>&1");
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_NE(usb.out.find("halvenmark-updater: firmware pack Expanders 7 from " + pack.zip),
              std::string::npos)
        << usb.out;
    EXPECT_NE(usb.out.find("status: Flash Complete!\n"), std::string::npos) << usb.out;
    EXPECT_EQ(usb.out.find("message: "), std::string::npos) << usb.out;
    // The device holds what a flash with the same pack over the simulated adapter leaves, which
    // the bench's own tests hold to the pack's decoded image.
    const Result simulated = run(HALVENMARK_BENCH " --memory --device 0x30 --firmware " + pack.zip);
    EXPECT_EQ(lineOf(usb.out, "memory-sha256: "), lineOf(simulated.out, "memory-sha256: "));
    EXPECT_NE(lineOf(usb.out, "memory-sha256: "), "");

    // Installed as the user's pack, it is found without the option.
    const TempFolder data;
    const Result installed = run(std::string("env XDG_DATA_HOME=") + data.path +
                                 " " HALVENMARK_UPDATER " --install-firmware " + pack.zip);
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    const Result found = updater("--memory --device 0x30", "find flash close", HALVENMARK_UPDATER,
                                 "2>&1", data.path);
    EXPECT_NE(found.out.find("firmware pack Expanders 7 from " + data.path +
                             "/halvenmark-updater/firmware"),
              std::string::npos)
        << found.out;
    EXPECT_EQ(lineOf(found.out, "memory-sha256: "), lineOf(simulated.out, "memory-sha256: "));
}

// The maker's own updater program, as a user has it, in place of a pack.
TEST(UsbProgramTest, WithTheMakersProgramTheProductExecutableFlashesWhatItCarries) {
    const Result usb =
        updater("--memory --device 0x30", "find flash close",
                HALVENMARK_UPDATER " --firmware " HALVENMARK_MAKERS_PROGRAM_64, "2>&1");
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_NE(usb.out.find("halvenmark-updater: firmware pack Halvenmark Test Updater 3.1.0.7 "
                           "from " HALVENMARK_MAKERS_PROGRAM_64),
              std::string::npos)
        << usb.out;
    EXPECT_NE(usb.out.find("status: Flash Complete!\n"), std::string::npos) << usb.out;
    const Result simulated =
        run(HALVENMARK_BENCH " --memory --device 0x30 --firmware " HALVENMARK_MAKERS_PROGRAM_64);
    EXPECT_EQ(lineOf(usb.out, "memory-sha256: "), lineOf(simulated.out, "memory-sha256: "));
    EXPECT_NE(lineOf(usb.out, "memory-sha256: "), "");
}

TEST(UsbProgramTest, ABrokenPackStopsTheUpdaterBeforeAnyAdapterIsOpened) {
    const ExpanderPack pack;
    // Installed as a folder, then one byte of its image changed; no adapter is attached, so an
    // adapter opened before the pack's check would say "Hardware Not Present".
    const TempFolder data;
    const std::string broken = data.path + "/halvenmark-updater/firmware";
    const Result installed =
        run(std::string("env XDG_DATA_HOME=") + data.path +
            " " HALVENMARK_UPDATER " --install-firmware " + pack.zip +
            " && printf x | dd of=" + broken + "/jpg/400.bin bs=1 seek=9 conv=notrunc 2>/dev/null");
    ASSERT_EQ(installed.exitCode, 0) << installed.out;
    const Result usb =
        updater("--adapter none", "find", HALVENMARK_UPDATER " --firmware " + broken, "2>&1");
    EXPECT_EQ(usb.exitCode, 1) << usb.out;
    EXPECT_NE(usb.out.find("halvenmark-updater: firmware pack " + broken +
                           " refused: jpg/400.bin: SHA-256 "),
              std::string::npos)
        << usb.out;
    EXPECT_NE(usb.out.find("message: Firmware Pack Refused | This firmware pack cannot be used, "
                           "and no device has been touched:"),
              std::string::npos)
        << usb.out;
    EXPECT_EQ(usb.out.find("Hardware Not Present"), std::string::npos) << usb.out;
    EXPECT_NE(usb.out.find("\nexit: 1\n"), std::string::npos) << usb.out;
}

std::string textOf(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UsbProgramTest, AnAdapterUnpluggedMidFlashGivesOneMessageAndTheWindowClosesCleanly) {
    const TempFolder state;
    const Result usb = updater("--usb-fault unplug-after=200", "find flash close",
                               HALVENMARK_UPDATER_PRODUCT_STORE, "2>/dev/null", "", state.path);
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_EQ(usb.out.find("Flash Complete!"), std::string::npos) << usb.out;
    EXPECT_NE(usb.out.find("message: Update Failure! | Device communication error - Corruption "
                           "possible!\n"),
              std::string::npos)
        << usb.out;
    EXPECT_EQ(usb.out.find("message: "), usb.out.rfind("message: ")) << usb.out;

    // The session's log tells what happened, up to the failing step and its outcome.
    const std::string folder = state.path + "/halvenmark-updater/sessions";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    const auto entry = std::filesystem::directory_iterator(folder);
    ASSERT_NE(entry, std::filesystem::directory_iterator());
    const std::string log = textOf(entry->path().string());
    for (const char* line :
         {"adapter: Halvenmark Device Programmer (kind 1, serial HM000001), through libftdi1\n",
          "identified: code 0x0C, 6 channel Kestrel-A II receiver, installed 2.3, image 106",
          "step: Flash Device, image 106 by the update-8k route\n", " tx: 57 4D ",
          "message: Update Failure! | Device communication error - Corruption possible!\n",
          "outcome: the flash failed: the box said Update Failure! | Device communication "
          "error - Corruption possible!; the last frame sent was the memory ",
          // The unplug, as libftdi1 meets it.
          "; the USB link to the adapter failed (an input/output error), status 4; the device "
          "may hold a part of the new image\n",
          "the window is closed"}) {
        EXPECT_NE(log.find(line), std::string::npos)
            << line << "\n"
            << log.substr(0, 2000)
            << log.substr(log.find("outcome:") == std::string::npos ? log.size()
                                                                    : log.find("outcome:"));
    }
    EXPECT_LT(log.find("step: Flash Device"), log.find("message: Update Failure!"));
    // In words a helper reads, never the routines' own values.
    EXPECT_EQ(log.find("OperationFailed"), std::string::npos) << log.substr(0, 2000);
    // The firmware in use for each press, down to the image's fingerprint.
    EXPECT_NE(log.find("in use for Find Device: firmware: "), std::string::npos);
    EXPECT_NE(log.find("in use for Flash Device: firmware: "), std::string::npos);
    EXPECT_NE(log.find("image 106: SHA-256 "), std::string::npos);
}

// After the unplugged flash's own box, the next "Find Device" meets no adapter: the program
// closes its window and says so in a box that stays until the user dismisses it (the driver
// sees it, as a person would), then ends.
TEST(UsbProgramTest, TheUsbFailureBoxAfterAnUnplugStaysUntilDismissed) {
    const TempFolder state;
    const Result usb = updater("--usb-fault unplug-after=200", "find flash find",
                               HALVENMARK_UPDATER_PRODUCT_STORE, "2>/dev/null", "", state.path);
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_NE(usb.out.find("message: Update Failure! | "), std::string::npos) << usb.out;
    EXPECT_NE(usb.out.find("message: USB Error | USB Connection Failure!\n"), std::string::npos)
        << usb.out;
}

// A second start while a copy runs: its box, and a session log that says it was a second copy
// (not that no adapter was found).
TEST(UsbProgramTest, ASecondCopysLogSaysItWasASecondCopy) {
    const TempFolder runtime;
    const TempFolder state;
    const std::string common =
        "env XDG_RUNTIME_DIR=" + runtime.path + " XDG_DATA_HOME=" + runtime.path +
        " XDG_DATA_DIRS=" + runtime.path +
        " QT_QPA_PLATFORM=offscreen HALVENMARK_DRIVE='' LD_PRELOAD=" + HALVENMARK_DRIVE_WINDOW;
    const Result second =
        run("sh -c \"timeout 30 " + common + " XDG_STATE_HOME=" + runtime.path + " " +
            HALVENMARK_BENCH " usb-run -- " HALVENMARK_UPDATER
                             " > /dev/null 2>&1 & first=\\$!; "
                             "for i in \\$(seq 200); do [ -e " +
            runtime.path +
            "/halvenmark-updater.lock ] && break; "
            "sleep 0.1; done; timeout 60 " +
            common + " XDG_STATE_HOME=" + state.path + " " +
            HALVENMARK_UPDATER " 2> /dev/null; kill \\$first; wait \\$first\"");
    EXPECT_NE(second.out.find("message: halvenmark-updater | halvenmark-updater already running! "),
              std::string::npos)
        << second.out;
    std::string record;
    for (const auto& file : std::filesystem::recursive_directory_iterator(state.path)) {
        if (file.is_regular_file()) {
            record += textOf(file.path().string());
        }
    }
    EXPECT_NE(record.find("another copy of the updater is running: this second copy ends"),
              std::string::npos)
        << record;
    EXPECT_EQ(record.find("adapter:"), std::string::npos) << record;
}

TEST(UsbProgramTest, AStateFolderThatCannotBeWrittenChangesNothingOfTheFlash) {
    const TempFolder folder;
    std::ofstream(folder.path + "/a-file") << "not a folder";
    const Result usb =
        updater("--memory --device 0x30", "find flash close", HALVENMARK_UPDATER_PRODUCT_STORE,
                "2>&1", "", folder.path + "/a-file");
    EXPECT_NE(usb.out.find("status: Flash Complete!\n"), std::string::npos) << usb.out;
    EXPECT_EQ(usb.out.find("message: "), std::string::npos) << usb.out;
    const Result simulated = run(HALVENMARK_BENCH " --memory --device 0x30");
    EXPECT_EQ(lineOf(usb.out, "memory-sha256: "), lineOf(simulated.out, "memory-sha256: "));
}

// The adapter unplugged after the main pass of an older expander's upgrade has written the new
// version: after a restart, the updater still rewrites the loader area, as the user's state
// folder remembers, and the device ends as a clean flash leaves it.
TEST(UsbProgramTest, ARedoAfterARestartFinishesWhatAnUnpluggedFlashBegan) {
    const TempFolder folder;
    const std::string device = " --device 0x20 --version 0x15 --state " + folder.path +
                               "/state --device-memory " + folder.path + "/device.bin";
    const Result unplugged = updater("--usb-fault unplug-after=700" + device, "find flash close");
    EXPECT_EQ(unplugged.out.find("Flash Complete!"), std::string::npos) << unplugged.out;
    const Result redo = updater("--memory" + device, "find flash close");
    EXPECT_NE(redo.out.find("status: Flashing device... and the loader area a failed flash left "
                            "undone\n"),
              std::string::npos)
        << redo.out;
    EXPECT_NE(redo.out.find("status: Flash Complete!\n"), std::string::npos) << redo.out;
    const Result clean = run(HALVENMARK_BENCH " --memory --device 0x20 --version 0x15");
    EXPECT_EQ(lineOf(redo.out, "memory-sha256: "), lineOf(clean.out, "memory-sha256: "));
    // The session logs say what was owed, and why the redo wrote the loader area.
    std::string logs;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.path + "/state/halvenmark-updater/sessions")) {
        logs += textOf(entry.path().string());
    }
    for (const char* line : {"loader area: owed by this device, at version 1.5",
                             "loader area: differs from the image's: left undone by a failed "
                             "flash, written now",
                             "loader area: written; one owed pass is settled"}) {
        EXPECT_NE(logs.find(line), std::string::npos) << line << '\n' << logs.substr(0, 2000);
    }
}

TEST(UsbProgramTest, WithoutAnAdapterTheUpdaterSaysHardwareNotPresent) {
    const Result usb = updater("--adapter none", "");
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_EQ(usb.out,
              "message: Hardware Not Present | Serial Link, HMU, or Telemetry Station not found!\n"
              "note: " +
                  std::string(halvenmark::text::kNoAdapterAdviceLinux) + "\nexit: 0\n");
}

// A file given alone (dropped on the program's icon, "Open with") is asked about first, whatever
// comes after: the start-up without an adapter, or an installed pack that is now refused.
struct Answering {
    explicit Answering(const char* button) { ::setenv("HALVENMARK_ANSWER", button, 1); }
    ~Answering() { ::unsetenv("HALVENMARK_ANSWER"); }
};

TEST(UsbProgramTest, AFileGivenWithoutAnAdapterIsInstalledThenTheStartUpSaysNoAdapter) {
    const ExpanderPack pack;
    const TempFolder data;
    const Answering person("Install");
    const Result usb =
        updater("--adapter none", "", HALVENMARK_UPDATER " " + pack.zip, "2>/dev/null", data.path);
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    const auto asked = usb.out.find("question: Install Firmware? | " + pack.zip + "\n");
    const auto installed = usb.out.find("message: Firmware Installed | ");
    const auto noAdapter = usb.out.find("message: Hardware Not Present | ");
    ASSERT_NE(asked, std::string::npos) << usb.out;
    EXPECT_LT(asked, installed) << usb.out;
    EXPECT_LT(installed, noAdapter) << usb.out;
    EXPECT_NE(noAdapter, std::string::npos) << usb.out;
    EXPECT_TRUE(std::filesystem::exists(data.path + "/halvenmark-updater/firmware/manifest.txt"));
}

TEST(UsbProgramTest, AFileGivenIsAskedAboutBeforeTheInstalledPackIsSaidToBeRefused) {
    const ExpanderPack pack;
    const TempFolder data;
    const std::string installedPack = data.path + "/halvenmark-updater/firmware";
    const Result installed = run(std::string("env XDG_DATA_HOME=") + data.path +
                                 " " HALVENMARK_UPDATER " --install-firmware " + pack.zip +
                                 " && printf x | dd of=" + installedPack +
                                 "/jpg/400.bin bs=1 seek=9 conv=notrunc 2>/dev/null");
    ASSERT_EQ(installed.exitCode, 0) << installed.out;
    const Answering person("Cancel");
    const Result usb =
        updater("--adapter none", "", HALVENMARK_UPDATER " " + pack.zip, "2>/dev/null", data.path);
    EXPECT_EQ(usb.exitCode, 1) << usb.out;
    const auto asked = usb.out.find("question: Install Firmware? | " + pack.zip + "\n");
    const auto refused = usb.out.find("message: Firmware Pack Refused | ");
    ASSERT_NE(asked, std::string::npos) << usb.out;
    EXPECT_LT(asked, refused) << usb.out;
    EXPECT_NE(refused, std::string::npos) << usb.out;
    EXPECT_EQ(usb.out.find("Hardware Not Present"), std::string::npos) << usb.out;
}

// An adapter that is there but does not open: the box names it, what stops it and what fixes it,
// and the connection doctor; the session's record names the cause.
struct ClosedAdapter {
    const char* name;
    const char* fault;
    std::string cause;
    std::string fix;
};

void PrintTo(const ClosedAdapter& c, std::ostream* out) {
    *out << c.name;
}

class ClosedAdapterTest : public ::testing::TestWithParam<ClosedAdapter> {};

TEST_P(ClosedAdapterTest, TheBoxSaysWhatStopsItAndTheRecordKeepsIt) {
    const ClosedAdapter& c = GetParam();
    const TempFolder state;
    const Result usb = updater(std::string("--usb-fault ") + c.fault, "", HALVENMARK_UPDATER,
                               "2>/dev/null", "", state.path);
    EXPECT_EQ(usb.exitCode, 0) << usb.out;
    EXPECT_EQ(usb.out.rfind("message: Adapter Not Opened | The Device Programmer on bus 1 port 1 "
                            "is plugged in, but the updater cannot open it: " +
                                c.cause,
                            0),
              0u)
        << usb.out;
    EXPECT_NE(usb.out.find("What fixes it:\n    " + c.fix), std::string::npos) << usb.out;
    EXPECT_NE(usb.out.find("The connection doctor tells more: run halvenmark-doctor in a terminal "
                           "with the adapter plugged in.\nexit: 0\n"),
              std::string::npos)
        << usb.out;
    std::string record;
    for (const auto& file : std::filesystem::recursive_directory_iterator(state.path)) {
        if (!file.is_regular_file()) {
            continue;
        }
        std::ifstream in(file.path());
        record.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(
        record.find("adapter: none opened: the Device Programmer on bus 1 port 1: " + c.cause),
        std::string::npos)
        << record;
    EXPECT_EQ(record.find("none found"), std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ClosedAdapterTest,
    ::testing::Values(
        ClosedAdapter{"NoPermission", "no-permission",
                      "no permission to open its device node /dev/bus/usb/001/002",
                      "sudo apt install --reinstall halvenmark-updater"},
        // The emulation's claim is held by the bench itself: the program named is the bench.
        ClosedAdapter{"ClaimedByAnotherProgram", "busy", "another program has claimed it",
                      "close halvenmark-bench, or: kill "}),
    [](const ::testing::TestParamInfo<ClosedAdapter>& info) {
        return std::string(info.param.name);
    });

TEST(UsbProgramTest, WithoutUmockdevTheBenchSaysSoAndEndsWithTheUsageCode) {
    const Result bench =
        run("env -u LD_PRELOAD "
            "HALVENMARK_UMOCKDEV_PRELOAD=/nonexistent/libumockdev-preload.so.0 " HALVENMARK_BENCH
            " --usb find 2>&1");
    EXPECT_EQ(bench.exitCode, 2);
    EXPECT_NE(bench.out.find("umockdev's preload library /nonexistent/libumockdev-preload.so.0"),
              std::string::npos)
        << bench.out;
    const Result usbRun = run(
        "env -u LD_PRELOAD "
        "HALVENMARK_UMOCKDEV_PRELOAD=/nonexistent/x.so " HALVENMARK_BENCH " usb-run -- true 2>&1");
    EXPECT_EQ(usbRun.exitCode, 2);
}

}  // namespace
