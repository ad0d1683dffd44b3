// A redo finishes what a failed flash began. An expander at version 1.7 or older gets its loader
// area rewritten after the main pass, whose last block carries the new version: a flash that
// fails after that block but before the loader area is done leaves a device that reports the new
// version. Its redo, in the same run or after a restart, must still rewrite the loader area, and
// leave the device as a clean flash does.
#include <gtest/gtest.h>

#include <filesystem>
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
        const TempFolder folder;
        const std::string state = (folder.path / "state").string();
        const std::string memory = (folder.path / "device.bin").string();
        const BenchRun failed =
            bench({"--state", state, "--device-memory", memory, "--fault",
                   "silent-after=" + std::to_string(frames) + "@flash", "find", "flash"});
        ASSERT_EQ(failed.exitCode, 1) << frames << '\n' << failed.out;
        const BenchRun redo = bench({"--state", state, "--device-memory", memory, "find", "flash"});
        ASSERT_EQ(memoryOf(redo.out), clean) << "silent after " << frames << " frames\n"
                                             << redo.out;
        if (frames > kLastMainBlock) {
            // The device reports the new version: the pass was owed, and the status line says so.
            ASSERT_NE(redo.out.find("status: Flashing device...\nstatus: " +
                                    std::string(text::kFinishingLoaderArea) + "\n"),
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

// What was owed is settled by a flash that ends well: the next flash of a device at the new
// version, as any, gets no loader-area pass; and a first flash is as it always was.
TEST_F(RedoTest, ASuccessfulFlashSettlesWhatWasOwed) {
    const TempFolder folder;
    const std::string state = (folder.path / "state").string();
    bench({"--state", state, "--fault", "silent-after=600@flash", "find", "flash"});
    bench({"--state", state, "--version", "0x20", "--memory-end", "0x20,0x0E", "find", "flash"});
    const BenchRun after = bench(
        {"--state", state, "--version", "0x20", "--memory-end", "0x20,0x0E", "find", "flash"});
    EXPECT_EQ(after.out.find(std::string(text::kFinishingLoaderArea)), std::string::npos)
        << after.out;
    EXPECT_NE(after.out.find("written: 0x0800-0x3FFF\n"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("written: 0x0100-"), std::string::npos) << after.out;
}

}  // namespace
}  // namespace halvenmark
