// The updater's command line over the emulated adapters (halvenmark-bench usb-run): several
// devices flashed at once through libftdi1 and the emulated chips, one of them unplugged; verify
// before and after; the JSON lines; the refusal without --yes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "support/RunCommand.h"

namespace {

using Result = halvenmark::testing::CommandResult;

struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/halvenmark-usb-cli-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// The product-store updater's COMMAND under usb-run with OPTIONS, its state kept in `state`.
Result updater(const std::string& options, const std::string& command, const TempFolder& state) {
    return halvenmark::testing::runCommand(
        "timeout 120 env XDG_STATE_HOME=" + state.path + " XDG_DATA_HOME=" + state.path +
        " XDG_DATA_DIRS=" + state.path + " " HALVENMARK_BENCH " usb-run " + options +
        " -- " HALVENMARK_UPDATER_PRODUCT_STORE " " + command + " 2>&1");
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(UsbCommandLineTest, ThreeAtOnceWithOneUnpluggedTheOtherTwoCompleteAndTheSummaryNamesIt) {
    const TempFolder state;
    const Result run =
        updater("--adapter programmer,telemetry,serial-link --usb-fault unplug-after=150:telemetry",
                "flash --all --yes", state);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(has(run.out, "HM000001: Flash Complete! ")) << run.out;
    EXPECT_TRUE(has(run.out, "HM000003: Flash Complete! ")) << run.out;
    EXPECT_FALSE(has(run.out, "HM000002: Flash Complete!")) << run.out;
    EXPECT_TRUE(has(run.out, "HM000002: failed: ")) << run.out;
    EXPECT_TRUE(has(run.out,
                    "\n  HM000002  telemetry  6 channel Kestrel-A II receiver  "
                    "v2.3 -> v2.6  failed: "))
        << run.out;
    EXPECT_TRUE(has(run.out,
                    "\n  HM000001  programmer  6 channel Kestrel-A II receiver  "
                    "v2.3 -> v2.6  flashed\n"))
        << run.out;
    EXPECT_TRUE(has(run.out, "\nexit: 1\n")) << run.out;
    // Each device has a session log of its own.
    std::size_t logs = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(state.path + "/halvenmark-updater/sessions")) {
        logs += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(logs, 3u);
}

TEST(UsbCommandLineTest, VerifyDiffersBeforeAFlashAndAfterOneCutShortAndMatchesAfterAFlash) {
    const TempFolder state;
    const std::string memory = "--device-memory " + state.path + "/device";
    const Result never = updater(memory, "verify", state);
    EXPECT_EQ(never.exitCode, 1) << never.out;
    EXPECT_TRUE(has(never.out, "differs: from byte 0x0C00 on, ")) << never.out;

    const Result cut = updater(memory + " --usb-fault unplug-after=60", "flash --yes", state);
    EXPECT_EQ(cut.exitCode, 1) << cut.out;
    const Result afterCut = updater(memory, "verify", state);
    EXPECT_EQ(afterCut.exitCode, 1) << afterCut.out;
    EXPECT_TRUE(has(afterCut.out, "differs: from byte 0x")) << afterCut.out;

    EXPECT_EQ(updater(memory, "flash --yes", state).exitCode, 0);
    const Result flashed = updater(memory, "verify", state);
    EXPECT_EQ(flashed.exitCode, 0) << flashed.out;
    EXPECT_TRUE(has(flashed.out, "matches: v2.6, firmware: the built-in images\n")) << flashed.out;
}

TEST(UsbCommandLineTest, JsonLinesParseAndCarryTheSerials) {
    const TempFolder state;
    const Result run = updater("--adapter programmer,serial-link", "identify --all --json", state);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const std::regex object(
        R"re(\{"event":"[a-z]+","serial":"(HM00000[12])"(,"[a-z_]+":("([^"\\]|\\.)*"|true|false|[0-9]+))*\})re");
    std::istringstream lines(run.out);
    std::string line;
    std::string serials;
    while (std::getline(lines, line) && line.rfind("exit: ", 0) != 0) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, object)) << line;
        serials += match[1].str() + " ";
    }
    EXPECT_TRUE(has(serials, "HM000001") && has(serials, "HM000002")) << run.out;
}

// The window holds the adapter it opened: a command on that adapter is told so, one on another
// adapter runs beside the window.
TEST(UsbCommandLineTest, ACommandBesideTheWindowMayUseAnotherAdapterButNotTheWindows) {
    const TempFolder state;
    const std::string program = HALVENMARK_UPDATER_PRODUCT_STORE;
    const Result run = halvenmark::testing::runCommand(
        "timeout 120 env XDG_RUNTIME_DIR=" + state.path + " XDG_STATE_HOME=" + state.path +
        " XDG_DATA_HOME=" + state.path + " XDG_DATA_DIRS=" + state.path +
        " QT_QPA_PLATFORM=offscreen " HALVENMARK_BENCH
        " usb-run --adapter programmer,telemetry -- sh -c '" +
        program + " 2>/dev/null & sleep 3; " + program +
        " identify --adapter programmer; echo programmer=$?; " + program +
        " identify --adapter telemetry; echo telemetry=$?; kill $!; wait' 2>&1");
    EXPECT_TRUE(has(run.out, "failed: the programmer is in use by another halvenmark-updater"))
        << run.out;
    EXPECT_TRUE(has(run.out, "\nprogrammer=1\n")) << run.out;
    EXPECT_TRUE(has(run.out, "\ntelemetry=0\n")) << run.out;
}

// Of two Device Programmers the one named by its serial number is opened, whichever of them the
// bus lists first: its device is written, the other's is not.
TEST(UsbCommandLineTest, OfTwoAdaptersOfOneKindTheOneNamedIsFlashed) {
    const TempFolder state;
    for (const bool first : {true, false}) {
        const Result run = updater(
            "--memory --adapter programmer,programmer",
            first ? "flash --yes --adapter HM000001" : "flash --yes --adapter HM000002", state);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        // The first adapter's device's lines come bare, the second's after its adapter's name.
        EXPECT_EQ(has(run.out, "\nwritten: 0x0C00-0x1FFF\n"), first) << run.out;
        EXPECT_EQ(has(run.out, "\nprogrammer: written: 0x0C00-0x1FFF\n"), !first) << run.out;
    }
}

TEST(UsbCommandLineTest, FlashWithoutYesAndWithoutATerminalWritesNothing) {
    const TempFolder state;
    const Result run = updater("--memory", "flash", state);
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_TRUE(has(run.out, "add --yes")) << run.out;
    EXPECT_FALSE(has(run.out, "written: ")) << run.out;
}

}  // namespace
