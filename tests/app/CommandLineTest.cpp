// The command line beside the window, over simulated adapters in-process: what it says, its exit
// codes, its JSON, that it asks before it writes, and what verify finds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "app/AdapterLock.h"
#include "app/CommandLineRun.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimAdapter.h"
#include "sim/SimulatedAdapters.h"
#include "support/RigFixture.h"
#include "support/TempFolder.h"

namespace halvenmark {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct CommandRun {
    int exitCode;
    std::string out;
    std::string err;
};

sim::RigOptions adapters(std::vector<std::string> descriptions) {
    sim::RigOptions rig;
    rig.adapters = std::move(descriptions);
    return rig;
}

const std::vector<std::string> kThree{sim::kProgrammerDescription, sim::kTelemetryDescription,
                                      sim::kSerialLinkDescription};

// The simulated adapters and devices, and the folders a command keeps its records in; commands
// run one after another meet the same devices.
struct Bench {
    explicit Bench(sim::RigOptions rig = {}) : simulated(rig) {}

    CommandRun run(const std::vector<std::string>& words, bool terminal = false,
                   const std::string& typed = "", const ResourceStore* store = nullptr) {
        const UpdaterCommand command = parseUpdaterCommandLine(words);
        std::istringstream in(typed);
        std::ostringstream out, err;
        CommandLineSetup setup{
            simulated,
            store != nullptr ? *store : embedded,
            {folder.path / "sessions", {}, folder.path / "owed-passes", "the built-in images"},
            folder.path / "locks",
            terminal,
            in,
            out,
            err};
        const int code = command.kind == UpdaterCommand::Kind::ListAdapters
                             ? listAdapters(command, setup)
                             : runDeviceCommand(command, setup);
        return {code, out.str(), err.str()};
    }
    std::string sessionLogText() const {
        std::string text;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder.path / "sessions", ignored)) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }
    std::size_t sessionLogs() const {
        std::size_t count = 0;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder.path / "sessions", ignored)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    testing::TempFolder folder;
    resources::EmbeddedStore embedded;
    sim::SimulatedAdapters simulated;
};

TEST(CommandLineParseTest, CommandsTakeTheirOptionsAndRefuseOthers) {
    using Kind = UpdaterCommand::Kind;
    const UpdaterCommand flash =
        parseUpdaterCommandLine({"flash", "--adapter", "HM000002", "--yes", "--json"});
    EXPECT_EQ(flash.kind, Kind::Flash);
    EXPECT_EQ(flash.adapter, "HM000002");
    EXPECT_TRUE(flash.yes && flash.json && !flash.all);
    EXPECT_TRUE(parseUpdaterCommandLine({"verify", "--all"}).all);
    EXPECT_EQ(parseUpdaterCommandLine({"identify", "--firmware", "pack.zip"}).pack, "pack.zip");
    EXPECT_EQ(parseUpdaterCommandLine({"adapters", "--json"}).kind, Kind::ListAdapters);
    EXPECT_EQ(parseUpdaterCommandLine({"flash", "--all", "--help"}).kind, Kind::Help);
    EXPECT_EQ(parseUpdaterCommandLine({"adapters", "-h"}).kind, Kind::Help);
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"flash", "--all", "--adapter", "telemetry"},
             {"flash", "--adapter"},
             {"identify", "--yes"},  // only flash writes, so only flash is told not to ask
             {"adapters", "--all"},
             {"verify", "--force"}}) {
        EXPECT_EQ(parseUpdaterCommandLine(words).kind, Kind::UsageError) << words.back();
    }
}

TEST(CommandLineTest, AdaptersListsEachWithItsSerialAndBackend) {
    Bench bench(adapters({sim::kSerialLinkDescription, sim::kProgrammerDescription}));
    const CommandRun run = bench.run({"adapters"});
    EXPECT_EQ(run.exitCode, 0);
    // In the updater's order, whatever the order they were plugged in.
    EXPECT_EQ(run.out,
              "programmer  HM000002  the simulated adapter  opens\n"
              "serial-link  HM000001  the simulated adapter  opens\n");
    EXPECT_EQ(Bench(adapters({})).run({"adapters"}).exitCode, kExitNoAdapter);
}

TEST(CommandLineTest, FlashThenVerifyMatchesAndAVerifyBeforeDiffers) {
    Bench bench;
    const CommandRun before = bench.run({"verify"});
    EXPECT_EQ(before.exitCode, kExitDeviceFailed);
    EXPECT_THAT(before.out, HasSubstr("differs: from byte 0x0C00 on, "));
    EXPECT_TRUE(bench.simulated.device(0).writtenRuns().empty());

    const CommandRun flash = bench.run({"flash", "--yes"});
    EXPECT_EQ(flash.exitCode, 0) << flash.out << flash.err;
    EXPECT_THAT(flash.out, HasSubstr("6 channel Kestrel-A II receiver, Receiver: v2.3  -  "
                                     "Upgrading to: v2.6, firmware: the built-in images\n"));
    EXPECT_THAT(flash.out,
                HasSubstr("Flash Complete! 6 channel Kestrel-A II receiver (v2.3 -> v2.6)\n"));

    const CommandRun after = bench.run({"verify"});
    EXPECT_EQ(after.exitCode, 0) << after.out;
    EXPECT_THAT(after.out, HasSubstr("matches: v2.6, firmware: the built-in images\n"));
    EXPECT_EQ(bench.sessionLogs(), 3u);
}

TEST(CommandLineTest, AFlashCutShortIsAFailureAndVerifyAfterItDiffers) {
    Bench bench(testing::withFault(testing::device(0x0C), "silent-after=60"));
    const CommandRun flash = bench.run({"flash", "--yes"});
    EXPECT_EQ(flash.exitCode, kExitDeviceFailed);
    EXPECT_THAT(flash.out, HasSubstr("failed: "));
    EXPECT_THAT(flash.out, Not(HasSubstr("Flash Complete!")));
    // The same device on the bench again, answering: what the flash left undone differs.
    sim::RigOptions again = testing::device(0x0C);
    again.device.memory = bench.simulated.device(0).memory();
    Bench later(again);
    const CommandRun verify = later.run({"verify"});
    EXPECT_EQ(verify.exitCode, kExitDeviceFailed);
    EXPECT_THAT(verify.out, HasSubstr("differs: from byte 0x"));
    EXPECT_EQ(later.run({"flash", "--yes"}).exitCode, 0);
    EXPECT_EQ(later.run({"verify"}).exitCode, 0);
}

TEST(CommandLineTest, FlashWithoutYesAndWithoutATerminalIsRefusedAndWritesNothing) {
    Bench bench;
    const CommandRun run = bench.run({"flash"});
    EXPECT_EQ(run.exitCode, kExitRefused);
    EXPECT_THAT(run.err, HasSubstr("add --yes"));
    EXPECT_TRUE(bench.simulated.device(0).writtenRuns().empty());
    EXPECT_EQ(bench.sessionLogs(), 0u);  // no adapter was even opened
}

TEST(CommandLineTest, OnATerminalFlashAsksOnceNamingTheDevicesAndVersions) {
    Bench bench(adapters({sim::kProgrammerDescription, sim::kTelemetryDescription}));
    const CommandRun declined = bench.run({"flash", "--all"}, true, "n\n");
    EXPECT_EQ(declined.exitCode, kExitRefused);
    EXPECT_THAT(declined.out,
                HasSubstr("Flash 6 channel Kestrel-A II receiver (v2.3 -> v2.6) on HM000001, "
                          "6 channel Kestrel-A II receiver (v2.3 -> v2.6) on HM000002? [y/N]"));
    EXPECT_TRUE(bench.simulated.device(0).writtenRuns().empty());
    EXPECT_TRUE(bench.simulated.device(1).writtenRuns().empty());

    const CommandRun agreed = bench.run({"flash", "--all"}, true, "y\n");
    EXPECT_EQ(agreed.exitCode, 0) << agreed.out;
    EXPECT_FALSE(bench.simulated.device(0).writtenRuns().empty());
    EXPECT_FALSE(bench.simulated.device(1).writtenRuns().empty());
}

TEST(CommandLineTest, AnAdapterIsChosenByKindOrSerialAndOneNotThereIsExitThree) {
    Bench bench(adapters({sim::kProgrammerDescription, sim::kTelemetryDescription}));
    const CommandRun byKind = bench.run({"flash", "--yes", "--adapter", "telemetry"});
    EXPECT_EQ(byKind.exitCode, 0);
    EXPECT_EQ(byKind.err, "");  // the only one of its kind: no other to point at
    EXPECT_TRUE(bench.simulated.device(0).writtenRuns().empty());
    EXPECT_FALSE(bench.simulated.device(1).writtenRuns().empty());
    EXPECT_EQ(bench.run({"verify", "--adapter", "HM000002"}).exitCode, 0);
    EXPECT_EQ(bench.run({"verify", "--adapter", "HM000001"}).exitCode, kExitDeviceFailed);
    const CommandRun missing = bench.run({"identify", "--adapter", "serial-link"});
    EXPECT_EQ(missing.exitCode, kExitNoAdapter);
    EXPECT_THAT(missing.err, HasSubstr("the adapter serial-link is not attached"));
    EXPECT_EQ(Bench(adapters({})).run({"identify"}).exitCode, kExitNoAdapter);
}

TEST(CommandLineTest, ADeviceWithoutFirmwareIsExitFourAndNothingIsWritten) {
    Bench bench;
    const resources::PlaceholderRefusingStore refusing(bench.embedded, [](int) {});
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"identify"}, {"verify"}, {"flash", "--yes"}}) {
        const CommandRun run = bench.run(words, false, "", &refusing);
        EXPECT_EQ(run.exitCode, kExitNoFirmware) << words[0] << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr("--install-firmware")) << words[0];
    }
    EXPECT_TRUE(bench.simulated.device(0).writtenRuns().empty());
}

TEST(CommandLineTest, JsonLinesAreObjectsThatCarryTheSerial) {
    Bench bench(adapters(kThree));
    const CommandRun run = bench.run({"flash", "--all", "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 0);
    const std::regex object(
        R"re(\{"event":"(adapter|identified|progress|verified|done|failed)","serial":"(HM00000[123])")re"
        R"re((,"[a-z_]+":("([^"\\]|\\.)*"|true|false|[0-9]+))*\})re");
    std::istringstream lines(run.out);
    std::string line;
    std::set<std::string> opened, done;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, object)) << line;
        if (match[1] == "adapter") {
            opened.insert(match[2]);
        } else if (match[1] == "done") {
            done.insert(match[2]);
        }
    }
    const std::set<std::string> all{"HM000001", "HM000002", "HM000003"};
    EXPECT_EQ(opened, all);
    EXPECT_EQ(done, all);
}

// A device that fails after it was identified is named in its failed event, for the script that
// sorts the boxes; one that never answered has only its adapter.
TEST(CommandLineTest, AJsonFailureNamesTheDeviceItHappenedTo) {
    Bench bench(testing::withFault(testing::device(0x0C), "silent-after=60"));
    const CommandRun failed = bench.run({"flash", "--yes", "--json"});
    EXPECT_EQ(failed.exitCode, kExitDeviceFailed);
    EXPECT_THAT(failed.out, HasSubstr("{\"event\":\"failed\",\"serial\":\"HM000001\","
                                      "\"adapter\":\"programmer\",\"device\":\"6 channel "
                                      "Kestrel-A II receiver\",\"installed\":\"2.3\","
                                      "\"offered\":\"2.6\",\"firmware\":\"the built-in images\","
                                      "\"reason\":\"Update Failure! "))
        << failed.out;

    Bench silent(adapters({sim::kProgrammerDescription}));
    silent.simulated.takeDeviceOff(0);
    const CommandRun unanswered = silent.run({"identify", "--json"});
    EXPECT_THAT(unanswered.out, HasSubstr("{\"event\":\"failed\",\"serial\":\"HM000001\","
                                          "\"adapter\":\"programmer\",\"reason\":"))
        << unanswered.out;
}

TEST(CommandLineTest, WithAllOneFailingDeviceStopsNoOtherAndTheSummaryNamesIt) {
    Bench bench(adapters(kThree));
    bench.simulated.takeDeviceOff(1);
    const CommandRun run = bench.run({"flash", "--all", "--yes"});
    EXPECT_EQ(run.exitCode, kExitDeviceFailed);
    EXPECT_THAT(run.out, HasSubstr("HM000001: Flash Complete! "));
    EXPECT_THAT(run.out, HasSubstr("HM000003: Flash Complete! "));
    EXPECT_THAT(run.out, HasSubstr("HM000002: failed: "));
    EXPECT_THAT(run.out, HasSubstr("summary:\n"));
    EXPECT_THAT(run.out, HasSubstr("  HM000002  telemetry  failed: "));
    EXPECT_THAT(run.out, HasSubstr("  HM000001  programmer  6 channel Kestrel-A II receiver  "
                                   "v2.3 -> v2.6  flashed\n"));
    EXPECT_TRUE(bench.simulated.device(1).writtenRuns().empty());
    EXPECT_EQ(bench.sessionLogs(), 3u);  // one per device
}

// Passes frames on to the device until it has passed `frames` after the first write frame, then
// answers nothing: the device unplugged in the middle of a flash.
struct UnpluggedMidway : sim::SerialPeer {
    UnpluggedMidway(sim::SerialPeer& device, int frames) : device(device), left(frames) {}
    sim::PeerReply onFrame(std::span<const std::uint8_t> frame) override {
        writing = writing || (frame.size() > 2 && frame[0] == 'W' && frame[1] == 'M');
        if (writing && left-- <= 0) {
            return {};
        }
        return device.onFrame(frame);
    }
    sim::SerialPeer& device;
    int left;
    bool writing = false;
};

// Two older expanders flashed at once, one unplugged after the main pass wrote the block that
// carries the new version but before its loader area was done: the other's flash ends well, and
// must not settle what the unplugged one still owes (its redo would skip the loader area).
TEST(CommandLineTest, WithAllOneDeviceEndingWellDoesNotSettleWhatAFailedOneOfItsKindOwes) {
    sim::RigOptions rig = adapters({sim::kProgrammerDescription, sim::kTelemetryDescription});
    rig.device.identityCode = 0x20;
    rig.device.version = 0x15;
    Bench bench(rig);
    // 224 write blocks of the main pass, 896 reads of its read-back, the addressed EX, then
    // part of the loader area's writes.
    UnpluggedMidway unplugged(bench.simulated.device(1), 224 + 896 + 1 + 10);
    bench.simulated.setPeerOf(1, &unplugged);
    const CommandRun run = bench.run({"flash", "--all", "--yes"});
    EXPECT_EQ(run.exitCode, kExitDeviceFailed);
    EXPECT_THAT(run.out, HasSubstr("HM000001: Flash Complete! "));
    EXPECT_THAT(run.out, HasSubstr("HM000002: failed: "));
    std::ifstream owed(bench.folder.path / "owed-passes");
    const std::string record((std::istreambuf_iterator<char>(owed)), {});
    EXPECT_THAT(record, HasSubstr("loader-area 20 "));
}

// Two Device Programmers on one machine, each with its serial number: each is opened by it, so
// each worker reaches its own device, whether both are worked on, one is named, or its kind is.
TEST(CommandLineTest, TwoAdaptersOfOneKindAreToldApartByTheirSerialNumbers) {
    Bench bench(adapters({sim::kProgrammerDescription, sim::kProgrammerDescription}));
    EXPECT_EQ(bench.run({"adapters"}).out,
              "programmer  HM000001  the simulated adapter  opens\n"
              "programmer  HM000002  the simulated adapter  opens\n");

    const CommandRun second = bench.run({"flash", "--yes", "--adapter", "HM000002"});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.err, "");  // named by its serial: nothing to say of the other
    EXPECT_THAT(bench.sessionLogText(), HasSubstr(", serial HM000002), through "));
    EXPECT_TRUE(bench.simulated.device(0).writtenRuns().empty());
    EXPECT_FALSE(bench.simulated.device(1).writtenRuns().empty());

    const CommandRun byKind = bench.run({"verify", "--adapter", "programmer"});
    EXPECT_EQ(byKind.exitCode, kExitDeviceFailed) << byKind.out;  // the first, never flashed
    EXPECT_THAT(byKind.err, HasSubstr("more than one programmer is attached: working on HM000001"));

    // A device read back whole that differs has not failed: the summary says how it differs.
    const CommandRun both = bench.run({"verify", "--all"});
    EXPECT_EQ(both.exitCode, kExitDeviceFailed) << both.out;
    EXPECT_THAT(both.out, HasSubstr("\n  HM000001  programmer  6 channel Kestrel-A II receiver  "
                                    "v2.3 -> v2.6  differs: from byte 0x0C00 on, "));
    EXPECT_THAT(both.out, HasSubstr("\n  HM000002  programmer  6 channel Kestrel-A II receiver  "
                                    "v2.6 -> v2.6  matches\n"));

    const CommandRun all = bench.run({"flash", "--yes", "--all"});
    EXPECT_EQ(all.exitCode, 0) << all.out << all.err;
    EXPECT_FALSE(bench.simulated.device(0).writtenRuns().empty());
    EXPECT_EQ(bench.run({"verify", "--all"}).exitCode, 0);
}

// Two of one kind of which one lacks a serial number could only be opened by their kind, the
// first for either: naming one of them, or all, is refused before anything is opened.
TEST(CommandLineTest, TwoAdaptersOfOneKindThatCannotBeToldApartAreNotWorkedOn) {
    struct TwoProgrammers : AdapterAccess {
        TwoProgrammers(std::string firstSerial, std::string secondSerial)
            : serials{std::move(firstSerial), std::move(secondSerial)} {}
        std::vector<AttachedAdapter> attached() override {
            AttachedAdapter first;
            first.serial = serials[0];
            AttachedAdapter second = first;
            second.serial = serials[1];
            return {first, second};
        }
        std::unique_ptr<FtDriver> driverFor(const AttachedAdapter&) override {
            ADD_FAILURE() << "an adapter was opened";
            return std::make_unique<sim::SimAdapter>();  // with nothing attached
        }
        std::string serials[2];
    };
    struct Case {
        std::string firstSerial, secondSerial;
        std::string named;  // the serial a command names
        bool sharedSerial;  // the refusal says the serial is no adapter's own
    };
    const resources::EmbeddedStore embedded;
    for (const Case& c :
         {Case{"HM000001", "", "HM000001", false}, Case{"HM000001", "HM000001", "HM000001", true},
          // The first listed lacks one: taken by its kind, it is still refused.
          Case{"", "HM000002", "HM000002", false}}) {
        TwoProgrammers twoProgrammers(c.firstSerial, c.secondSerial);
        for (const std::vector<std::string>& words :
             std::vector<std::vector<std::string>>{{"verify", "--adapter", c.named},
                                                   {"flash", "--yes", "--adapter", "programmer"},
                                                   {"flash", "--yes", "--all"}}) {
            std::istringstream in;
            std::ostringstream out, err;
            CommandLineSetup setup{twoProgrammers, embedded, {}, {}, false, in, out, err};
            const std::string what =
                words[2] + " of '" + c.firstSerial + "', '" + c.secondSerial + "'";
            EXPECT_EQ(runDeviceCommand(parseUpdaterCommandLine(words), setup), kExitNoAdapter)
                << what;
            EXPECT_THAT(err.str(), HasSubstr("two programmer adapters are attached that the "
                                             "updater cannot tell apart"))
                << what;
            EXPECT_EQ(err.str().find("is not one") != std::string::npos, c.sharedSerial)
                << what << ": " << err.str();
        }
    }
}

// The window holds the adapter it opened, by its serial number: a command on it is refused, one
// on the other adapter of the same kind goes on.
TEST(CommandLineTest, TwoCommandsNeverWorkOnOneAdapter) {
    Bench bench(adapters({sim::kProgrammerDescription, sim::kProgrammerDescription}));
    AdapterLock window(bench.folder.path / "locks",
                       AdapterLock::lockNameOf("programmer", "HM000001"));
    ASSERT_TRUE(window.held());
    const CommandRun held = bench.run({"flash", "--yes", "--adapter", "HM000001"});
    EXPECT_EQ(held.exitCode, kExitDeviceFailed);
    EXPECT_THAT(held.out, HasSubstr("in use by another halvenmark-updater"));
    EXPECT_TRUE(bench.simulated.device(0).writtenRuns().empty());

    const CommandRun other = bench.run({"flash", "--yes", "--adapter", "HM000002"});
    EXPECT_EQ(other.exitCode, 0) << other.out;
    EXPECT_FALSE(bench.simulated.device(1).writtenRuns().empty());
}

TEST(AdapterLockTest, AnAdapterIsLockedByItsSerialNumberWhereItHasOne) {
    EXPECT_EQ(AdapterLock::lockNameOf("telemetry", ""), "telemetry");
    EXPECT_EQ(AdapterLock::lockNameOf("telemetry", "HM000002"), "serial-HM000002");
    // The adapter's own text never leaves the locks' folder.
    EXPECT_EQ(AdapterLock::lockNameOf("programmer", "../A:B"), "serial-___A_B");
    // Letters and digits to their last, their neighbours in ASCII not.
    EXPECT_EQ(AdapterLock::lockNameOf("programmer", "/09:@AZ[`az{"), "serial-_09__AZ__az_");
}

// What a terminal shows after `text`: the cursor movements the output uses (up N lines, back to
// the line's start, the line or the rest of the screen cleared) applied to a screen of lines.
std::vector<std::string> screenAfter(const std::string& text) {
    std::vector<std::string> screen{""};
    std::size_t row = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\x1b[") == 0) {
            std::size_t end = i + 2;
            while (std::isdigit(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            const int count = end > i + 2 ? std::stoi(text.substr(i + 2, end - i - 2)) : 0;
            if (text[end] == 'A') {
                row -= static_cast<std::size_t>(count);
            } else if (text[end] == 'K') {
                screen[row].clear();
            } else if (text[end] == 'J') {
                screen.resize(row + 1);
            }
            i = end;
        } else if (text[i] == '\r') {
            screen[row].clear();  // every line is written whole after it
        } else if (text[i] == '\n') {
            if (++row == screen.size()) {
                screen.emplace_back();
            }
        } else {
            screen[row] += text[i];
        }
    }
    screen.resize(row);  // the cursor rests below the last line
    return screen;
}

TEST(CommandLineOutputTest, OnATerminalLinesGoAboveAProgressLinePerAdapterRedrawnInPlace) {
    std::ostringstream out;
    CommandLineOutput output(out, CommandLineOutput::Style::Terminal);
    output.setAdapters({"HM000001", "HM000002"});
    output.report("HM000001", "identified", "identified", {});
    output.progress("HM000001", 0, 200);
    output.progress("HM000002", 0, 100);
    output.progress("HM000001", 100, 200);
    output.report("HM000002", "failed: unplugged", "failed", {});
    output.progress("HM000001", 150, 200);
    const std::vector<std::string> screen = screenAfter(out.str());
    ASSERT_EQ(screen.size(), 4u) << out.str();
    EXPECT_EQ(screen[0], "HM000001: identified");
    EXPECT_EQ(screen[1], "HM000002: failed: unplugged");
    EXPECT_THAT(screen[2], ::testing::StartsWith("HM000001  [" + std::string(22, '#') +
                                                 std::string(8, '.') + "] 75%"));
    EXPECT_THAT(screen[3], ::testing::StartsWith("HM000002  [" + std::string(30, '.') + "] 0%"));
}

TEST(CommandLineOutputTest, OnATerminalAProgressLineSaysHowItsOperationEnded) {
    std::ostringstream out;
    CommandLineOutput output(out, CommandLineOutput::Style::Terminal);
    output.setAdapters({"HM000001", "HM000002", "HM000003"});
    output.progress("HM000001", 0, 100);
    output.progress("HM000002", 0, 100);
    output.progress("HM000001", 99, 100);  // the last step a flash reports is short of its end
    output.progress("HM000002", 60, 100);
    output.finish("HM000001", "done", true);
    output.finish("HM000002", "failed", false);
    output.finish("HM000003", "failed", false);  // it ended before it had progress
    const std::vector<std::string> screen = screenAfter(out.str());
    ASSERT_EQ(screen.size(), 3u) << out.str();
    EXPECT_EQ(screen[0], "HM000001  [" + std::string(30, '#') + "] 100%  done");
    EXPECT_EQ(screen[1], "HM000002  [" + std::string(18, '#') + std::string(12, '.') +
                             "] 60%  failed");  // no time left for what no longer runs
    EXPECT_EQ(screen[2], "HM000003  failed");
}

TEST(CommandLineTest, OnATerminalAFinishedFlashLeavesItsProgressLineFullAndDone) {
    Bench bench(adapters({sim::kProgrammerDescription, sim::kTelemetryDescription}));
    const CommandRun run = bench.run({"flash", "--all", "--yes"}, true);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> screen = screenAfter(run.out);
    EXPECT_THAT(screen, ::testing::Contains("HM000001  [" + std::string(30, '#') + "] 100%  done"))
        << run.out;
    EXPECT_THAT(screen, ::testing::Contains("HM000002  [" + std::string(30, '#') + "] 100%  done"))
        << run.out;
}

// Device names, reasons and firmware sources are texts of files and devices: each stays one JSON
// string, whatever it holds.
TEST(CommandLineOutputTest, JsonStringsHoldAnyText) {
    const std::pair<std::string, std::string> texts[] = {
        {"plain", "\"plain\""},
        {"\"Find Device\"", "\"\\\"Find Device\\\"\""},
        {"C:\\firmware", "\"C:\\\\firmware\""},
        {"two\nlines\r\tend", "\"two\\nlines\\r\\tend\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"Empf\xc3\xa4nger", "\"Empf\xc3\xa4nger\""},  // UTF-8 as it is
    };
    for (const auto& [text, json] : texts) {
        EXPECT_EQ(jsonString(text), json) << text;
    }
}

TEST(CommandLineOutputTest, WithoutATerminalEveryLineIsWholeAndPrefixed) {
    std::ostringstream out;
    CommandLineOutput output(out, CommandLineOutput::Style::Plain);
    output.setAdapters({"HM000001", "HM000002"});
    output.progress("HM000001", 0, 100);
    output.progress("HM000001", 30, 100);
    output.progress("HM000001", 31, 100);  // within the same quarter: no line
    output.report("HM000002", "identified", "identified", {});
    EXPECT_EQ(out.str(), "HM000001: progress: 0%\nHM000001: progress: 30%\nHM000002: identified\n");
}

}  // namespace
}  // namespace halvenmark
