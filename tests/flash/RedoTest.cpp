// A redo finishes what a failed flash began. An expander at version 1.7 or older gets its loader
// area rewritten after the main pass, whose last block carries the new version: a flash that
// fails after that block but before the loader area is done leaves a device that reports the new
// version. Its redo, in the same run or after a restart, must still rewrite the loader area, and
// leave the device as a clean flash does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/Messages.h"
#include "support/TempFolder.h"
#include "tools/bench/Bench.h"

namespace halvenmark {
namespace {

using testing::TempFolder;

// A Tandem A Expander at version 1.5, upgraded to its image's version: 224 write blocks of the
// main pass (the last carries the version), 896 reads of its read-back, the first addressed EX,
// 28 write blocks and 112 reads of the loader area, the second addressed EX.
constexpr int kLastMainBlock = 224;
constexpr int kLastLoaderAreaBlock = 1149;
constexpr int kLastFrame = 1262;

struct BenchRun {
    int exitCode;
    std::string out;
};

BenchRun bench(std::vector<std::string> args) {
    const std::vector<std::string> device{"--device", "0x20", "--version", "0x15", "--memory"};
    args.insert(args.begin(), device.begin(), device.end());
    std::ostringstream out;
    std::ostringstream err;
    const int code = bench::benchMain(args, out, err);
    // What the session log says goes to standard error: standard output keeps the bench's lines.
    EXPECT_EQ(out.str().find("log: "), std::string::npos) << out.str();
    return {code, out.str() + err.str()};
}

std::string memoryOf(const std::string& out) {
    const auto at = out.rfind("memory-sha256: ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

class RedoTest : public ::testing::Test {
  protected:
    const std::string clean = memoryOf(bench({"find", "flash"}).out);
};

TEST_F(RedoTest, AFailureAfterTheLastMainBlockIsFinishedByTheRedoInTheSameRun) {
    ASSERT_NE(clean, "");
    for (int frames = kLastMainBlock; frames < kLastFrame; ++frames) {
        const BenchRun run = bench({"--fault", "silent-after=" + std::to_string(frames) + "@flash",
                                    "find", "flash", "find", "flash"});
        ASSERT_NE(run.out.find("status: Flash Complete!\n"), std::string::npos) << frames << '\n'
                                                                                << run.out;
        ASSERT_EQ(memoryOf(run.out), clean) << "silent after " << frames << " frames\n" << run.out;
    }
}

TEST_F(RedoTest, AFailureAfterTheLastMainBlockIsFinishedByTheRedoAfterARestart) {
    for (int frames = kLastMainBlock; frames < kLastFrame; ++frames) {
        const TempFolder folder(testing::unflushedTempFolder());
        const std::string state = (folder.path / "state").string();
        const std::string memory = (folder.path / "device.bin").string();
        const BenchRun failed =
            bench({"--state", state, "--device-memory", memory, "--fault",
                   "silent-after=" + std::to_string(frames) + "@flash", "find", "flash"});
        ASSERT_EQ(failed.exitCode, 1) << frames << '\n' << failed.out;
        const BenchRun redo = bench({"--state", state, "--device-memory", memory, "find", "flash"});
        ASSERT_EQ(memoryOf(redo.out), clean) << "silent after " << frames << " frames\n"
                                             << redo.out;
        if (frames >= kLastLoaderAreaBlock) {
            // The loader area was written whole, its read-back failed: nothing is left to do.
            ASSERT_NE(redo.out.find("log: loader area: already holds the image's bytes"),
                      std::string::npos)
                << frames << '\n'
                << redo.out;
        } else if (frames > kLastMainBlock) {
            // The device reports the new version: the pass was owed, and the status line says so.
            const auto flashing = redo.out.find("status: Flashing device...\n");
            ASSERT_NE(flashing, std::string::npos) << redo.out;
            ASSERT_NE(redo.out.find("status: " + std::string(text::kFinishingLoaderArea) + "\n",
                                    flashing),
                      std::string::npos)
                << frames << '\n'
                << redo.out;
        }
    }
}

// The loader refusing the first addressed EX, after the whole main pass: the redo finishes too.
TEST_F(RedoTest, AnExRefusedAfterTheMainPassIsFinishedByTheRedo) {
    const BenchRun run = bench({"--fault", "ex-reply=QQ@flash", "find", "flash", "find", "flash"});
    EXPECT_NE(run.out.find("message: Update Failure! | Device communication error"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(memoryOf(run.out), clean) << run.out;
}

// A device at the new version whose loader area differs pays the one debt there was: the next
// one at that version owes nothing and is written as any (the main pass alone).
TEST_F(RedoTest, ADeviceThatPaysTheOneDebtLeavesNoneForTheNext) {
    const TempFolder folder;
    const std::string state = (folder.path / "state").string();
    bench({"--state", state, "--fault", "silent-after=600@flash", "find", "flash"});
    const BenchRun paying = bench(
        {"--state", state, "--version", "0x20", "--memory-end", "0x20,0x0E", "find", "flash"});
    EXPECT_NE(paying.out.find("written: 0x0100-0x3FFF\n"), std::string::npos) << paying.out;
    const BenchRun after = bench(
        {"--state", state, "--version", "0x20", "--memory-end", "0x20,0x0E", "find", "flash"});
    EXPECT_EQ(after.out.find(std::string(text::kFinishingLoaderArea)), std::string::npos)
        << after.out;
    EXPECT_NE(after.out.find("written: 0x0800-0x3FFF\n"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("written: 0x0100-"), std::string::npos) << after.out;
}

// Owners of several expanders of one kind: A fails after its main pass wrote the version, then
// another of the same kind is flashed well with the same state folder: B from version 1.5 (which
// owes a pass of its own and pays only that), or B', already whole at the new version (whose
// loader area holds the image's bytes: it owes nothing, is not written there and pays nothing).
// A's redo still gets its loader area and ends as a clean flash does.
struct OtherDevice {
    const char* name;
    bool whole;  // B' rather than B
};

void PrintTo(const OtherDevice& other, std::ostream* out) {
    *out << other.name;
}

class AnotherDeviceOfTheKindTest : public RedoTest,
                                   public ::testing::WithParamInterface<OtherDevice> {};

TEST_P(AnotherDeviceOfTheKindTest, NeverSettlesWhatTheFailedOneOwes) {
    ASSERT_NE(clean, "");
    const TempFolder folder(testing::unflushedTempFolder());
    // B', made whole at the new version by a clean flash of its own (its state apart).
    const std::string whole = (folder.path / "whole.bin").string();
    ASSERT_EQ(bench({"--seed", "3", "--device-memory", whole, "find", "flash"}).exitCode, 0);
    for (int frames = kLastMainBlock; frames < kLastFrame; ++frames) {
        const std::string state = (folder.path / ("state-" + std::to_string(frames))).string();
        const std::string memory = (folder.path / ("a-" + std::to_string(frames))).string();
        const BenchRun failed =
            bench({"--state", state, "--device-memory", memory, "--fault",
                   "silent-after=" + std::to_string(frames) + "@flash", "find", "flash"});
        ASSERT_EQ(failed.exitCode, 1) << frames << '\n' << failed.out;

        const BenchRun other = GetParam().whole
                                   ? bench({"--state", state, "--seed", "3", "--device-memory",
                                            whole, "find", "flash"})
                                   : bench({"--state", state, "--seed", "2", "find", "flash"});
        ASSERT_EQ(other.exitCode, 0) << frames << '\n' << other.out;
        ASSERT_NE(other.out.find("status: Flash Complete!\n"), std::string::npos) << other.out;
        if (GetParam().whole) {
            ASSERT_EQ(other.out.find("written: 0x0100-"), std::string::npos) << other.out;
            ASSERT_EQ(other.out.find(std::string(text::kFinishingLoaderArea)), std::string::npos)
                << other.out;
            ASSERT_NE(other.out.find("log: loader area: already holds the image's bytes"),
                      std::string::npos)
                << other.out;
        } else {
            // Its pass by its own version, under the specified status line.
            ASSERT_NE(other.out.find("written: 0x0100-0x3FFF\n"), std::string::npos) << other.out;
            ASSERT_EQ(other.out.find(std::string(text::kFinishingLoaderArea)), std::string::npos)
                << other.out;
        }

        const BenchRun redo = bench({"--state", state, "--device-memory", memory, "find", "flash"});
        ASSERT_NE(redo.out.find("status: Flash Complete!\n"), std::string::npos) << redo.out;
        ASSERT_EQ(memoryOf(redo.out), clean) << "silent after " << frames << " frames\n"
                                             << redo.out;
        std::filesystem::remove(memory);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnotherDeviceOfTheKindTest,
                         ::testing::Values(OtherDevice{"FromOlderVersion", false},
                                           OtherDevice{"AlreadyWhole", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An upgrade that fails before its main pass sent the block with the version leaves a device
// that reports its old version and gets the pass by it: it owes nothing, and a device that
// reports the new version is not read back for it.
TEST_F(RedoTest, AFailureBeforeTheVersionIsWrittenOwesNothing) {
    const TempFolder folder;
    const std::string state = (folder.path / "state").string();
    const BenchRun failed =
        bench({"--state", state, "--fault", "silent-after=100@flash", "find", "flash"});
    ASSERT_EQ(failed.exitCode, 1) << failed.out;
    EXPECT_NE(failed.out.find("log: loader area: the flash failed before the version was written"),
              std::string::npos)
        << failed.out;
    const BenchRun next = bench(
        {"--state", state, "--version", "0x20", "--memory-end", "0x20,0x0E", "find", "flash"});
    EXPECT_EQ(next.out.find("log: loader area"), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find("written: 0x0100-"), std::string::npos) << next.out;
}

// A whole device at the owed version, its loader area read back between the pass's addressed EX
// frames and found whole, is left as the pass leaves it: the closing EX (to 0x0150) is its last
// frame, answered, before "Flash Complete!".
TEST_F(RedoTest, AWholeDeviceReadBackIsClosedByTheSecondAddressedEx) {
    const TempFolder folder;
    const std::filesystem::path state = folder.path / "state";
    const std::string whole = (folder.path / "whole.bin").string();
    ASSERT_EQ(bench({"--device-memory", whole, "find", "flash"}).exitCode, 0);
    std::filesystem::create_directories(state);
    std::ofstream(state / "owed-passes", std::ios::binary) << "loader-area 20 20\n";
    const BenchRun run =
        bench({"--state", state.string(), "--device-memory", whole, "--trace", "find", "flash"});
    ASSERT_NE(run.out.find("log: loader area: already holds the image's bytes"), std::string::npos)
        << run.out;
    const auto lastFrame = run.out.rfind("tx: ");
    ASSERT_NE(lastFrame, std::string::npos);
    EXPECT_EQ(run.out.substr(lastFrame, run.out.find("status: ", lastFrame) - lastFrame),
              "tx: 45 58 50 01\nrx: 45 58\nscreen: done\n")
        << run.out.substr(lastFrame);
}

// The loader area's read-back, to learn whether this device owes, fails on the link: reported as
// such a failure, and what is owed stays owed.
TEST_F(RedoTest, ALinkFailureWhileReadingTheLoaderAreaBackFailsTheFlashAndOwesOn) {
    const TempFolder folder;
    const std::filesystem::path state = folder.path / "state";
    std::filesystem::create_directories(state);
    std::ofstream(state / "owed-passes", std::ios::binary) << "loader-area 20 20\n";
    const std::vector<std::string> device{"--state", state.string(), "--version",
                                          "0x20",    "--memory-end", "0x20,0x0E"};
    std::vector<std::string> failing = device;
    failing.insert(failing.end(), {"--fault", "silent-after=1121@flash", "find", "flash"});
    const BenchRun failed = bench(failing);
    EXPECT_EQ(failed.exitCode, 1) << failed.out;
    EXPECT_NE(failed.out.find("message: Update Failure! | Device communication error"),
              std::string::npos)
        << failed.out;
    EXPECT_EQ(failed.out.find("log: loader area"), std::string::npos) << failed.out;
    std::vector<std::string> again = device;
    again.insert(again.end(), {"find", "flash"});
    EXPECT_NE(bench(again).out.find("log: loader area: differs"), std::string::npos);
}

// Firmware of another version than the one a failed upgrade was writing (a pack added since): a
// device at the owed version whose loader area differs gets the pass, but it may be a whole one
// of that version, so the debt stays for the one that owes it.
TEST_F(RedoTest, APassWithAnImageOfAnotherVersionSettlesNothing) {
    const TempFolder folder;
    const std::filesystem::path state = folder.path / "state";
    std::filesystem::create_directories(state);
    std::ofstream(state / "owed-passes", std::ios::binary) << "loader-area 20 19\n";
    for (int run = 0; run < 2; ++run) {
        const BenchRun redo = bench({"--state", state.string(), "--version", "0x19", "--memory-end",
                                     "0x19,0x0E", "find", "flash"});
        EXPECT_NE(redo.out.find("written: 0x0100-0x3FFF\n"), std::string::npos) << redo.out;
        EXPECT_NE(redo.out.find("log: loader area: written; the image is of another version"),
                  std::string::npos)
            << redo.out;
    }
}

// The record of what is owed, when it cannot be read in part or at all: said in the log, and
// nothing it cannot name is owed (a line it can is).
TEST_F(RedoTest, AnUnreadableRecordIsSaidAndOwesNothingItCannotName) {
    const TempFolder folder;
    const std::filesystem::path state = folder.path / "state";
    std::filesystem::create_directories(state);
    {
        std::ofstream record(state / "owed-passes", std::ios::binary);
        record << "loader-area 20 2\nloader-area twenty 20\n\x01\xFF\n";
    }
    const BenchRun run = bench({"--state", state.string(), "--version", "0x20", "--memory-end",
                                "0x20,0x0E", "find", "flash"});
    EXPECT_NE(run.out.find("log: owed passes: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 line(s) not understood"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("written: 0x0100-"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("status: Flash Complete!\n"), std::string::npos) << run.out;

    {
        std::ofstream record(state / "owed-passes", std::ios::binary);
        record << "not a record\nloader-area 20 20\r\n";
    }
    const BenchRun named = bench({"--state", state.string(), "--version", "0x20", "--memory-end",
                                  "0x20,0x0E", "find", "flash"});
    EXPECT_NE(named.out.find("1 line(s) not understood"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("written: 0x0100-0x3FFF\n"), std::string::npos) << named.out;
}

}  // namespace
}  // namespace halvenmark
