/*
 * Drives MemoryLoops through a ScriptedLink, whose peer answers each frame with the next queued
 * reply or with silence, and checks the frames sent, the LinkState fields the loops leave and what
 * the view is shown. The range form sends eight image bytes per four addresses, so ImageIndex
 * moves 8 per frame, while the block form steps by WriteBlockSize or ReadBlockSize. Each call has
 * one budget of 50 failed attempts, which the range tests see counted down in RetryCount.
 * OperationFailed ends at 0 on success and -1 when the device refused or answered wrongly; the
 * block form and the compare give -2 when the link failed.
 */
#include "protocol/MemoryLoops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "protocol/Frames.h"
#include "support/Fixtures.h"

namespace halvenmark {
namespace {

using testing::bytesOf;
using testing::readReply;
using testing::ScriptedLink;

// A write is answered with its header and one status byte: 1 means accepted, 0 means refused.
const std::vector<std::uint8_t> kAccepted{'W', 'M', 1};
const std::vector<std::uint8_t> kRefused{'W', 'M', 0};

class MemoryLoopsTest : public ::testing::Test {
  protected:
    MemoryLoopsTest() {
        // Image byte i holds i mod 256, so each data byte in a frame shows which image index it
        // came from.
        rig.state.ImageData.resize(16384);
        std::iota(rig.state.ImageData.begin(), rig.state.ImageData.end(), std::uint8_t{0});
    }
    // Sets the range form's inputs: an inclusive address range and the image index of its first
    // byte.
    void firstForm(int start, int end, int imageIndex) {
        rig.state.StartAddress = static_cast<std::int16_t>(start);
        rig.state.EndAddress = static_cast<std::int16_t>(end);
        rig.state.ImageIndex = static_cast<std::int16_t>(imageIndex);
    }
    std::span<const std::uint8_t> image(int index, int count) {
        return std::span<const std::uint8_t>(rig.state.ImageData)
            .subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    }

    // rig holds the state, the scripted peer, the recorded frames and the view. loops is built on
    // rig's session, so rig must be declared first.
    ScriptedLink rig;
    MemoryLoops loops{rig.session};
};

TEST_F(MemoryLoopsTest, StartAboveEndSendsNothing) {
    // The preset 7 shows which loops write OperationFailed even when they send nothing.
    rig.state.OperationFailed = 7;
    firstForm(8, 4, 0);
    loops.WriteMemoryRange();
    loops.VerifyMemoryRange();
    EXPECT_EQ(rig.state.OperationFailed, 7);  // the first form leaves it as it was
    rig.state.WriteBlockSize = 64;
    rig.state.ReadBlockSize = 16;
    loops.WriteMemoryBlocks();
    EXPECT_EQ(rig.state.OperationFailed, 0);  // the second form reports completion
    rig.state.OperationFailed = 7;
    loops.VerifyMemoryBlocks();
    EXPECT_EQ(rig.state.OperationFailed, 0);
    EXPECT_TRUE(rig.frames().empty());
}

TEST_F(MemoryLoopsTest, StartEqualToEndIsOneFrame) {
    // Start equal to end is inclusive: one frame, ImageIndex 0x80 + 8 and progress 1.
    firstForm(0x40, 0x40, 0x80);
    rig.peer.queue(kAccepted);
    loops.WriteMemoryRange();
    ASSERT_EQ(rig.frames().size(), 1u);
    EXPECT_EQ(rig.state.ImageIndex, 0x88);
    EXPECT_EQ(rig.state.ProgressValue, 1);
}

TEST_F(MemoryLoopsTest, UpperSectionIs256FramesFromIndex6144) {
    // (0x0FFC - 0x0C00) / 4 + 1 = 256 frames, and ImageIndex ends at 6144 + 256 * 8 = 8192. Frame
    // bytes 2 and 3 are the address and bytes 4 to 11 the data, so the last frame carries 0x0FFC
    // and ImageData[8191].
    firstForm(0x0C00, 0x0FFC, 6144);
    for (int i = 0; i < 256; ++i)
        rig.peer.queue(kAccepted);
    loops.WriteMemoryRange();
    ASSERT_EQ(rig.frames().size(), 256u);
    EXPECT_EQ(rig.state.ImageIndex, 8192);
    EXPECT_EQ(rig.frames().front()[4], rig.state.ImageData[6144]);
    EXPECT_EQ(rig.frames().back()[11], rig.state.ImageData[8191]);
    EXPECT_EQ(rig.frames().back()[2], 0xFC);
    EXPECT_EQ(rig.frames().back()[3], 0x0F);
    EXPECT_EQ(rig.view.progressValue, 256);
}

TEST_F(MemoryLoopsTest, FiftyRefusalsFailWithIdenticalResends) {
    // Fifty refusals of one frame use the whole call's budget, and each resend repeats the frame
    // already built.
    firstForm(0x10, 0x10, 0);
    for (int i = 0; i < 50; ++i)
        rig.peer.queue(kRefused);
    loops.WriteMemoryRange();
    EXPECT_EQ(rig.state.OperationFailed, -1);
    ASSERT_EQ(rig.frames().size(), 50u);
    for (const auto& frame : rig.frames()) {
        EXPECT_EQ(frame, rig.frames().front());
    }
    EXPECT_EQ(rig.state.ImageIndex, 8);  // moved once, for the one frame built
}

// Nine frames refused five times and the last refused four times make 49 failures, which leaves
// one attempt in RetryCount.
TEST_F(MemoryLoopsTest, FortyNineFailuresSpreadOverFramesPass) {
    firstForm(0, 36, 0);  // ten frames
    for (int frame = 0; frame < 10; ++frame) {
        for (int refusal = 0; refusal < (frame < 9 ? 5 : 4); ++refusal)
            rig.peer.queue(kRefused);
        rig.peer.queue(kAccepted);
    }
    loops.WriteMemoryRange();
    EXPECT_EQ(rig.state.OperationFailed, 0);
    EXPECT_EQ(rig.state.RetryCount, 1);
}

TEST_F(MemoryLoopsTest, TheFiftiethFailureFailsTheCallAfterEarlierFramesSucceeded) {
    // Two frames: 49 refusals, the first frame accepted, then the second frame's first refusal is
    // the 50th failure, with 51 frames sent in all.
    firstForm(0, 4, 0);
    for (int i = 0; i < 49; ++i)
        rig.peer.queue(kRefused);
    rig.peer.queue(kAccepted);
    rig.peer.queue(kRefused);
    loops.WriteMemoryRange();
    EXPECT_EQ(rig.state.OperationFailed, -1);
    EXPECT_EQ(rig.frames().size(), 51u);
}

TEST_F(MemoryLoopsTest, BadChecksumIsRetriedAgainstTheSameBytes) {
    // Reply byte 10 is the checksum, after 'R', 'M' and eight data bytes, so flipping it spoils
    // only the checksum. The retry asks for the same bytes again, costs one attempt (RetryCount
    // 49) and moves ImageIndex once, to 0x48.
    firstForm(0x20, 0x20, 0x40);
    auto reply = readReply(0x20, image(0x40, 8));
    auto wrong = reply;
    wrong[10] ^= 0xFF;
    rig.peer.queue(wrong);
    rig.peer.queue(reply);
    loops.VerifyMemoryRange();
    EXPECT_EQ(rig.state.OperationFailed, 0);
    EXPECT_EQ(rig.frames().size(), 2u);
    EXPECT_EQ(rig.state.ImageIndex, 0x48);
    EXPECT_EQ(rig.state.RetryCount, 49);
}

TEST_F(MemoryLoopsTest, TwoVerifyFailuresLeave48) {
    // A flipped data bit and a wrong header each cost the first frame one attempt, and progress
    // counts one per frame.
    firstForm(0x20, 0x24, 0x40);
    auto good = readReply(0x20, image(0x40, 8));
    auto mismatched = good;
    mismatched[5] ^= 1;
    rig.peer.queue(mismatched);
    rig.peer.queue(bytesOf("XM12345678cx"));
    rig.peer.queue(good);
    rig.peer.queue(readReply(0x24, image(0x48, 8)));
    loops.VerifyMemoryRange();
    EXPECT_EQ(rig.state.RetryCount, 48);
    EXPECT_EQ(rig.state.OperationFailed, 0);
    EXPECT_EQ(rig.view.progressValue, 1 + 1);
}

// The first form's read-back too: the right bytes under a checksum of another address are not the
// frame asked for.
TEST_F(MemoryLoopsTest, FirstFormRefusesTheChecksumOfAnotherAddress) {
    firstForm(0x20, 0x20, 0x40);
    for (int i = 0; i < 50; ++i)
        rig.peer.queue(readReply(0x24, image(0x40, 8)));
    loops.VerifyMemoryRange();
    EXPECT_EQ(rig.state.OperationFailed, -1);
}

TEST_F(MemoryLoopsTest, FirstFormCountsABadHeaderLikeAnyFailure) {
    // In the block form a bad header counts as a link failure (-2); here it ends as -1 like a
    // refusal.
    firstForm(0x20, 0x20, 0x40);
    for (int i = 0; i < 50; ++i)
        rig.peer.queue(bytesOf("XM12345678cx"));
    loops.VerifyMemoryRange();
    EXPECT_EQ(rig.state.OperationFailed, -1);
}

// One block's attempts, all answered alike; outcome is the expected OperationFailed.
struct BlockCase {
    const char* name;
    bool verify;
    std::vector<std::uint8_t> reply;  // repeated for every attempt; empty: silence
    std::int16_t outcome;
};

class BlockFailureTest : public MemoryLoopsTest, public ::testing::WithParamInterface<BlockCase> {};

// A single block at 0x0C00 where each attempt sends one frame, so fifty failures show as fifty
// frames. A refusal, a mismatch or a wrong checksum gives -1; silence or a bad header gives -2.
TEST_P(BlockFailureTest, SecondFormTellsRefusalFromLinkFailure) {
    rig.state.StartAddress = 0x0C00;
    rig.state.EndAddress = 0x0C00;
    rig.state.WriteBlockSize = 64;
    rig.state.ReadBlockSize = 16;
    rig.state.ImageSize = 4096;
    for (int i = 0; i < 50; ++i) {
        if (GetParam().reply.empty()) {
            rig.peer.queueSilence();
        } else {
            rig.peer.queue(GetParam().reply);
        }
    }
    GetParam().verify ? loops.VerifyMemoryBlocks() : loops.WriteMemoryBlocks();
    EXPECT_EQ(rig.state.OperationFailed, GetParam().outcome);
    EXPECT_EQ(rig.frames().size(), 50u);
}

// In the block form the image index equals the address. 0x0C00 = 3072 is a multiple of 256, so the
// image there holds 0x00 to 0x0F, and sixteen 0xEE bytes differ from it.
std::vector<std::uint8_t> mismatchingBlockReply() {
    std::vector<std::uint8_t> data(16, 0xEE);
    return readReply(0x0C00, data);
}

// The block 0x0C00 holds as the fixture's image does, with the checksum a reply for `address`
// carries: the checksum is all that tells a reply for another block from this one's.
std::vector<std::uint8_t> blockReplyWithTheChecksumOf(int address) {
    std::vector<std::uint8_t> data(16);
    std::iota(data.begin(), data.end(), std::uint8_t{0x00});
    return readReply(address, data);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, BlockFailureTest,
    ::testing::Values(BlockCase{"WriteRefused", false, {'W', 'M', 0}, -1},
                      BlockCase{"WriteSilent", false, {}, -2},
                      BlockCase{"ReadMismatch", true, mismatchingBlockReply(), -1},
                      BlockCase{"ReadChecksumOfAnotherBlock", true,
                                blockReplyWithTheChecksumOf(0x0C10), -1},
                      BlockCase{"ReadBadHeader", true, bytesOf("QX0123456789abcdef01"), -2},
                      BlockCase{"ReadSilent", true, {}, -2}),
    [](const auto& info) { return info.param.name; });

// The budget of 50 failed attempts is the whole call's, for every loop: 49 failures on the first
// frame or block, which then succeeds, and one more on the next fail the call.
struct BudgetCase {
    const char* name;
    // The loop under test, called through this member pointer; blocks selects the block form's
    // start address and step.
    void (MemoryLoops::*loop)();
    bool blocks;
};

// Lets googletest print the case by its name rather than by its bytes.
void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class WholeCallBudgetTest : public MemoryLoopsTest,
                            public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(WholeCallBudgetTest, FiftyFailuresAnywhereInTheCallFailIt) {
    // One step is one frame's worth of address: 4 in the range form, 16 or 64 in the block form,
    // so the range covers exactly two frames or blocks.
    const bool verify = GetParam().loop == &MemoryLoops::VerifyMemoryRange ||
                        GetParam().loop == &MemoryLoops::VerifyMemoryBlocks;
    const int step = GetParam().blocks ? (verify ? 16 : 64) : 4;
    const int first = GetParam().blocks ? 0x0C00 : 0x20;
    rig.state.StartAddress = static_cast<std::int16_t>(first);
    rig.state.EndAddress = static_cast<std::int16_t>(first + step);
    // The range form reads image index twice its address (0x20 reads from 0x40); the block form
    // reads image index equal to the address.
    rig.state.ImageIndex = static_cast<std::int16_t>(2 * first);
    rig.state.WriteBlockSize = 64;
    rig.state.ReadBlockSize = 16;
    rig.state.ImageSize = 4096;
    const auto sound = [&](int address) {
        if (!verify)
            return kAccepted;
        return GetParam().blocks ? readReply(address, image(address, 16))
                                 : readReply(address, image(2 * address, 8));
    };
    // The outcome is only checked to be nonzero: a bad header ends as -1 in the range form but -2
    // in the block form.
    const auto failed = verify ? bytesOf("XM12345678cx") : kRefused;
    for (int i = 0; i < 49; ++i)
        rig.peer.queue(failed);
    rig.peer.queue(sound(first));
    rig.peer.queue(failed);
    // After 49 failures, a success and a 50th failure, this reply is never asked for, which is why
    // 51 frames are sent, not 52.
    rig.peer.queue(sound(first + step));
    (loops.*GetParam().loop)();
    EXPECT_NE(rig.state.OperationFailed, 0);
    EXPECT_EQ(rig.frames().size(), 51u);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, WholeCallBudgetTest,
    ::testing::Values(BudgetCase{"WriteMemoryRange", &MemoryLoops::WriteMemoryRange, false},
                      BudgetCase{"VerifyMemoryRange", &MemoryLoops::VerifyMemoryRange, false},
                      BudgetCase{"WriteMemoryBlocks", &MemoryLoops::WriteMemoryBlocks, true},
                      BudgetCase{"VerifyMemoryBlocks", &MemoryLoops::VerifyMemoryBlocks, true}),
    [](const auto& info) { return info.param.name; });

// Reading a range to learn what it holds: only a sound reply (its header, and a checksum that
// carries the block's address) answers, and a block that differs ends the reads.
struct CompareCase {
    const char* name;
    std::vector<std::string> replies;  // per reply: "same", "differs", "other-address",
                                       // "bad-checksum", "bad-header" or "silent"
    bool same;
    std::int16_t outcome;
    std::size_t frames;
};

void PrintTo(const CompareCase& c, std::ostream* out) {
    *out << c.name;
}

class CompareBlocksTest : public MemoryLoopsTest,
                          public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareBlocksTest, OnlySoundRepliesAnswer) {
    // Two 16-byte blocks, at 0x0100 and 0x0110. address moves on only after a "same" reply, so
    // every other reply is built for the block still being asked for.
    rig.state.StartAddress = 0x0100;
    rig.state.EndAddress = 0x0110;
    rig.state.ReadBlockSize = 16;
    // The preset 7 shows that the compare overwrites OperationFailed: 0 even when a block differs,
    // -2 after fifty unsound replies.
    rig.state.OperationFailed = 7;
    int address = 0x0100;
    for (const std::string& reply : GetParam().replies) {
        std::vector<std::uint8_t> differing(image(address, 16).begin(), image(address, 16).end());
        // differing is the block's image with one bit flipped.
        differing[3] ^= 0x40;
        if (reply == "silent") {
            rig.peer.queueSilence();
        } else if (reply == "same") {
            rig.peer.queue(readReply(address, image(address, 16)));
            address += 16;
        } else if (reply == "differs") {
            rig.peer.queue(readReply(address, differing));
        } else if (reply == "other-address") {
            // Differing data under the next block's checksum: the checksum disqualifies it, so the
            // loop asks again rather than reporting a difference.
            rig.peer.queue(readReply(address + 16, differing));
        } else if (reply == "bad-checksum") {
            auto bad = readReply(address, differing);
            // Byte 18 is the checksum, after 'R', 'M' and sixteen data bytes.
            bad[18] ^= 0x01;
            rig.peer.queue(bad);
        } else {
            auto bad = readReply(address, differing);
            bad[0] = 'Q';
            rig.peer.queue(bad);
        }
    }
    EXPECT_EQ(loops.CompareMemoryBlocks(), GetParam().same);
    EXPECT_EQ(rig.state.OperationFailed, GetParam().outcome);
    EXPECT_EQ(rig.frames().size(), GetParam().frames);
    EXPECT_EQ(rig.view.progressValue, 0);  // the bar is not the compare's
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CompareBlocksTest,
    ::testing::Values(
        CompareCase{"Same", {"same", "same"}, true, 0, 2},
        CompareCase{"DiffersInTheLast", {"same", "differs"}, false, 0, 2},
        CompareCase{"DiffersInTheFirstAndAsksNoMore", {"differs"}, false, 0, 1},
        CompareCase{
            "ChecksumOfAnotherAddressIsAskedAgain", {"other-address", "same", "same"}, true, 0, 3},
        CompareCase{"BadChecksumIsAskedAgain", {"same", "bad-checksum", "same"}, true, 0, 3},
        CompareCase{"BadHeaderIsAskedAgain", {"bad-header", "same", "same"}, true, 0, 3},
        CompareCase{"FiftyUnsoundFailAsTheLink", std::vector<std::string>(50, "silent"), false, -2,
                    50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryLoopsTest, SecondFormProgressValues) {
    // Write blocks at 0x0C00 and 0x0C40 report progress as each block's offset, 0 then 64. The
    // second 69-byte frame starts with image byte 0x0C40.
    rig.state.StartAddress = 0x0C00;
    rig.state.EndAddress = 0x0C40;
    rig.state.WriteBlockSize = 64;
    rig.peer.queue(kAccepted);
    rig.peer.queue(kAccepted);
    loops.WriteMemoryBlocks();
    EXPECT_THAT(rig.view.progressValues, ::testing::ElementsAre(0, 64));
    EXPECT_EQ(rig.frames()[1].size(), 69u);
    EXPECT_EQ(rig.frames()[1][4], rig.state.ImageData[0x0C40]);

    rig.view.progressValues.clear();
    rig.state.ReadBlockSize = 16;
    rig.state.ImageSize = 4096;
    rig.state.EndAddress = 0x0C10;
    rig.peer.queue(readReply(0x0C00, image(0x0C00, 16)));
    rig.peer.queue(readReply(0x0C10, image(0x0C10, 16)));
    loops.VerifyMemoryBlocks();
    EXPECT_EQ(rig.state.OperationFailed, 0);
    EXPECT_THAT(rig.view.progressValues, ::testing::ElementsAre(5120, 5136));
}

TEST_F(MemoryLoopsTest, YieldsWhereTheLoopsLetTheWindowBreathe) {
    // Write: before each frame and after each failed attempt.
    firstForm(0, 4, 0);
    rig.peer.queue(kRefused);
    rig.peer.queue(kAccepted);
    rig.peer.queue(kAccepted);
    loops.WriteMemoryRange();
    EXPECT_EQ(rig.view.yields, 2 + 1);

    // Block read-back: before each attempt and after a verify failure, not after a link failure.
    rig.view.yields = 0;
    // The write part used all three queued replies, so only the three replies below answer this
    // block read-back.
    rig.state.StartAddress = 0x0C00;
    rig.state.EndAddress = 0x0C00;
    rig.state.ReadBlockSize = 16;
    rig.state.ImageSize = 4096;
    rig.peer.queue(bytesOf("QX"));                         // link failure: 1 yield
    rig.peer.queue(mismatchingBlockReply());               // verify failure: 2 yields
    rig.peer.queue(readReply(0x0C00, image(0x0C00, 16)));  // 1 yield
    loops.VerifyMemoryBlocks();
    EXPECT_EQ(rig.state.OperationFailed, 0);
    EXPECT_EQ(rig.view.yields, 4);
}

}  // namespace
}  // namespace halvenmark
