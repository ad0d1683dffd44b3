#include "tools/bench/Bench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "protocol/Messages.h"
#include "support/TempFolder.h"

namespace halvenmark::bench {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct BenchRun {
    int exitCode;
    std::string out;
    std::string err;
};

BenchRun bench(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = benchMain(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(BenchTest, DefaultRunFindsAndFlashesTheDefaultDevice) {
    const BenchRun run = bench({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "status: Put device in programming mode and click button below\n"
              "picture: 100\n"
              "screen: start\n"
              "status: Checking Device...\n"
              "device: 6 channel Kestrel-A II receiver\n"
              "status: Receiver: v2.3  -  Upgrading to: v2.6\n"
              "screen: device\n"
              "screen: flashing\n"
              "status: Flashing device...\n"
              "screen: done\n"
              "status: Flash Complete!\n"
              "progress: 10224/10240\n");
}

TEST(BenchTest, NoAdapterEndsAtStartUp) {
    const BenchRun run = bench({"--adapter", "none", "find"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "status: Put device in programming mode and click button below\n"
              "message: Hardware Not Present | Serial Link, HMU, or Telemetry Station not found!\n"
              "note: " +
                  std::string(text::kNoAdapterAdviceLinux) + "\n");
}

// The window's own advice, printed beside the specified lines that stay as they are: what a
// failed flash leaves (until a flash ends well) and an older firmware than the device has.
TEST(BenchTest, NotesSayWhatAFailedFlashLeavesAndAnOlderFirmware) {
    const BenchRun failed = bench({"--fault", "silent-after=40@flash", "find", "flash", "find",
                                   "abort", "find", "flash", "ok"});
    const std::string failedNote = "note: " + std::string(text::kFlashFailedNote) + "\n";
    EXPECT_THAT(failed.out, HasSubstr("status: Put device in programming mode and click button "
                                      "below\ndevice: \n" +
                                      failedNote + "status: Checking Device...\n"));
    // Back on the start screen after "Abort Flash", the device still holds part of it.
    EXPECT_THAT(failed.out, HasSubstr("screen: start\nstatus: Put device in programming mode and "
                                      "click button below\ndevice: \n" +
                                      failedNote));
    EXPECT_THAT(failed.out, HasSubstr("status: Flash Complete!\nprogress: 10224/10240\n"));
    EXPECT_THAT(failed.out.substr(failed.out.rfind("status: Flash Complete!")),
                Not(HasSubstr("note:")));

    const BenchRun older = bench({"--version", "0x27", "find"});
    EXPECT_THAT(older.out, HasSubstr("status: Receiver: v2.7  -  Upgrading to: v2.6\nnote: " +
                                     std::string(text::kOlderFirmwareNote) + "\nscreen: device\n"));
    const BenchRun same = bench({"--version", "0x26", "find"});
    EXPECT_THAT(same.out, Not(HasSubstr("note:")));
}

TEST(BenchTest, ActionsWhoseButtonIsHiddenAreSkipped) {
    const BenchRun run = bench({"--device", "0x0F", "find", "flash", "ok", "find", "abort"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(
        run.out,
        HasSubstr("message: Device not supported! | Device not currently supported for upgrading!\n"
                  "status: Put device in programming mode and click button below\n"
                  "skipped: flash\nskipped: ok\n"));
    EXPECT_THAT(run.out, HasSubstr("skipped: abort\n"));
}

TEST(BenchTest, TraceShowsEveryTransfer) {
    const BenchRun run = bench({"--trace", "--device", "0x01", "find"});
    EXPECT_THAT(
        run.out,
        HasSubstr(
            "purge\nstatus: Checking Device...\ntx: 56 4E 52\nrx: 56 4E 52\ntx: 52 4D 10 00\n"));
    EXPECT_THAT(run.out, HasSubstr("rx: (none)\n"));  // the pauses at start-up
}

TEST(BenchTest, MemoryListsTheWrittenRunsAndAHash) {
    const BenchRun run = bench({"--memory", "--device", "0x30"});
    EXPECT_THAT(run.out,
                HasSubstr("progress: 28656/28672\nwritten: 0x0800-0x3FFF\nmemory-sha256: "));
    EXPECT_EQ(run.out.substr(run.out.rfind(' ') + 1).size(), 65u);  // 64 hex digits and a newline
}

// Each adapter carries a device of its own, seeded apart by its place in the list; the window
// meets the first adapter that opens (the programmer, whatever its place).
TEST(BenchTest, EachAttachedAdapterCarriesItsOwnDevice) {
    const BenchRun alone = bench({"--memory"});
    EXPECT_EQ(bench({"--adapter", "programmer,telemetry,serial-link", "--memory"}).out, alone.out);
    // Second in the list: its device starts from the seed plus one.
    EXPECT_EQ(bench({"--adapter", "telemetry,programmer", "--memory"}).out,
              bench({"--seed", "2", "--memory"}).out);

    testing::TempFolder folder;
    const std::string file = (folder.path / "device").string();
    bench({"--adapter", "telemetry,programmer,serial-link", "--device-memory", file});
    const auto read = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string telemetry = read(file);
    const std::string programmer = read(file + ".2");
    const std::string serialLink = read(file + ".3");
    ASSERT_EQ(telemetry.size(), 8192u);
    ASSERT_EQ(programmer.size(), 8192u);
    ASSERT_EQ(serialLink.size(), 8192u);
    EXPECT_NE(telemetry, programmer);
    EXPECT_NE(telemetry, serialLink);
    // The next run meets the devices the last one left: the programmer's is flashed already.
    const BenchRun again = bench({"--adapter", "telemetry,programmer,serial-link",
                                  "--device-memory", file, "--memory", "find"});
    EXPECT_THAT(again.out, HasSubstr("status: Receiver: v2.6  -  Upgrading to: v2.6\n"));
    EXPECT_EQ(read(file), telemetry);
}

TEST(BenchTest, TimingLineHasTheFourFigures) {
    const BenchRun run = bench({"--timing", "--device", "0x01"});
    // std::regex: GoogleTest's own expressions lack brackets on some platforms.
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("timing: exchanges=[0-9]+ wire=[0-9]+\\.[0-9]{3}s "
                            "modeled=[0-9]+\\.[0-9]{3}s host=[0-9]+\\.[0-9]{4}s\n")))
        << run.out;
}

TEST(BenchTest, FaultScopedToFindActsOnlyDuringTheFirstFind) {
    const BenchRun run = bench({"--fault", "wake-reply=XYZ@find", "find", "find", "abort"});
    EXPECT_THAT(run.out, HasSubstr("message: Check Device | No device detected!\n"));
    EXPECT_THAT(run.out, HasSubstr("screen: device\n"));
}

// Like the product, every route shows the device and says its firmware is not installed, and
// writes nothing; a device whose image the store has no place for is not supported.
TEST(BenchTest, RefusingPlaceholdersEveryRouteShowsTheDeviceWithoutFirmwareAndWritesNothing) {
    // (The bench prints the picture when it changes: the generic one, 100, stays.)
    // The box names the device found; its name and picture stay on the start screen after it.
    const struct {
        const char* code;
        const char* picture;  // when it changes from the generic one
        const char* device;
        const char* status;
    } cases[] = {
        {"0x01", "picture: 102\n", "8 channel top pin receiver", "Receiver: v2.3"},
        {"0x09", "", "6 channel Kestrel-A receiver", "Receiver: v2.3"},
        {"0x0C", "", "6 channel Kestrel-A II receiver", "Receiver: v2.3"},
        {"0x11", "", "RFU", "Receiver: v2.3"},
        {"0x30", "picture: 300\n", "Tandem A V2 Expander", "Expander: v2.3"},
        {"0x20", "picture: 300\n", "Tandem A Expander", "Expander: v2.3"},
    };
    for (const auto& c : cases) {
        const BenchRun run = bench({"--refuse-placeholders", "--memory", "--device", c.code});
        EXPECT_EQ(run.exitCode, 1) << c.code;
        EXPECT_THAT(run.out, HasSubstr(std::string("status: Checking Device...\n") + c.picture +
                                       "device: " + c.device + "\nstatus: " + c.status +
                                       "  -  No firmware installed for it\n"
                                       "message: Firmware Not Installed | " +
                                       std::string(text::kFirmwareNotInstalled) +
                                       "\nnote: The device found: " + c.device +
                                       ".\nstatus: Put device in programming mode and click button "
                                       "below\nskipped: flash\n"))
            << c.code;
        EXPECT_THAT(run.out, Not(HasSubstr("written: "))) << c.code;
        EXPECT_THAT(run.err, HasSubstr("this build carries placeholder firmware images")) << c.code;
    }
    const BenchRun unsupported = bench({"--refuse-placeholders", "--device", "0x21"});
    EXPECT_THAT(unsupported.out, HasSubstr("status: Checking Device...\nmessage: Device not "
                                           "supported! | Device not currently supported for "
                                           "upgrading!\n"));
    EXPECT_THAT(unsupported.out, Not(HasSubstr("device: Tandem")));
}

TEST(BenchTest, UsageErrorsExitWithTwoAndAReason) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--device"},
             {"--device", "0x100"},
             {"--adapter", "usb"},
             {"--fault", "drop=2"},
             {"--fault", "ex-reply=EXX"},
             {"--fault", "refuse-writes=3@later"},
             {"jump"},
             {"campaign", "--runs", "x"},
             {"campaign", "--runs", "5", "--jobs", "2"},
             {"campaign", "--usb", "--runs", "5", "--jobs", "0"}}) {
        const BenchRun run = bench(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_FALSE(run.err.empty()) << args[0];
    }
}

// Every subcommand takes --help, wherever it stands among the bench's own words; after usb-run's
// `--` it is the command's.
TEST(BenchTest, HelpIsTheUsageInEverySubcommand) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"campaign", "-h"}, {"--device", "0x09", "--help"}}) {
        const BenchRun run = bench(args);
        EXPECT_EQ(run.exitCode, 0) << args.back();
        EXPECT_THAT(run.out, HasSubstr("usage: halvenmark-bench")) << args.back();
    }
    EXPECT_TRUE(asksForHelp({"gui", "--device", "0x30", "--help"}));
    EXPECT_TRUE(asksForHelp({"usb-run", "--adapter", "programmer", "--help", "--", "ls"}));
    EXPECT_FALSE(asksForHelp({"usb-run", "--", "halvenmark-updater", "--help"}));
}

TEST(BenchTest, ACampaignFindsNoDefect) {
    const BenchRun run = bench({"campaign", "--runs", "150", "--seed", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(
        std::regex_search(run.out, std::regex("campaign: 150 runs, [0-9]+ complete, [0-9]+ failed, "
                                              "0 false successes, 0 silent failures, 0 hangs\n$")))
        << run.out;
}

}  // namespace
}  // namespace halvenmark::bench
