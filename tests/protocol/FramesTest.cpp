/*
 * Checks the bytes the frame builders put in LinkState's transmit buffer, and what the reply
 * checks make of bytes placed in its receive buffer. Frames seen here carry a two-letter command
 * and the address low byte first. A write frame then carries its data and a checksum whose
 * starting value is the two address bytes XORed with 8, so address 0x0123 with zero data gives
 * 0x23 ^ 0x01 ^ 8 = 0x2A.
 */
#include "protocol/Frames.h"

#include <gtest/gtest.h>

#include "flash/ProbePatterns.h"

namespace halvenmark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The frame as the link would send it: the first BytesToWrite bytes of TxBuffer, copied so tests
// can compare it with a plain vector.
std::vector<std::uint8_t> sent(const LinkState& state) {
    const auto bytes = state.TxBuffer.first(state.BytesToWrite);
    return {bytes.begin(), bytes.end()};
}

TEST(FramesTest, WorkedExampleWriteFrame) {
    LinkState state;
    const std::uint8_t zeros[8] = {};
    frames::putWriteMemory(state, 0x0123, zeros);
    EXPECT_EQ(sent(state), (Bytes{0x57, 0x4D, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A}));
}

// 0x0C00 gives 0x00 ^ 0x0C ^ 8 = 0x04 even for a 64-byte block. The frame is 2 + 2 + 64 + 1 = 69
// bytes, and at() counts from 1 here, as the reply test's fill does, so at(69) is the checksum,
// still 0x04 over zero data.
TEST(FramesTest, ChecksumStartsWithEightWhateverTheBlockSize) {
    EXPECT_EQ(frames::checksumSeed(0x0C00), 0x04);
    LinkState state;
    const std::vector<std::uint8_t> block(64, 0);
    frames::putWriteMemory(state, 0x0C00, block);
    EXPECT_EQ(state.BytesToWrite, 69);
    EXPECT_EQ(state.TxBuffer.at(69), 0x04);
}

// A read frame is the command and the address alone, with no data or checksum.
TEST(FramesTest, AddressesGoLowByteFirst) {
    EXPECT_EQ(frames::addressBytes(0x3A00).low, 0x00);
    EXPECT_EQ(frames::addressBytes(0x3A00).high, 0x3A);
    LinkState state;
    frames::putReadMemory(state, 0x1FF0);
    EXPECT_EQ(sent(state), (Bytes{'R', 'M', 0xF0, 0x1F}));
}

// Each call replaces the last frame, so the second sent() shows only the new four bytes.
TEST(FramesTest, AddressedExFrames) {
    LinkState state;
    frames::putAddressedEx(state, 0x3A00);
    EXPECT_EQ(sent(state), (Bytes{0x45, 0x58, 0x00, 0x3A}));
    frames::putAddressedEx(state, 0x0150);
    EXPECT_EQ(sent(state), (Bytes{0x45, 0x58, 0x50, 0x01}));
}

// Both probe patterns go to kProbeAddress, sent as 0xFC 0x0F, and the expected bytes pin each
// whole frame, checksum included.
TEST(FramesTest, ProbeWriteFramesByteForByte) {
    LinkState state;
    frames::putWriteMemory(state, kProbeAddress, ProbePatternA);
    EXPECT_EQ(sent(state), (Bytes{0x57, 0x4D, 0xFC, 0x0F, 0x1C, 0xBB, 0xF0, 0xC7, 0xF1, 0xC1, 0xA5,
                                  0xB5, 0x4B}));
    frames::putWriteMemory(state, kProbeAddress, ProbePatternB);
    EXPECT_EQ(sent(state), (Bytes{0x57, 0x4D, 0xFC, 0x0F, 0x1C, 0xBB, 0xF0, 0xCF, 0xF1, 0xC1, 0xE5,
                                  0xB1, 0x07}));
}

// A read reply for 0x0123 with eight zero bytes, as the device sends it: "RM", the data, the
// checksum 0x23 ^ 0x01 ^ 8 and a trailing byte. What each check makes of it and of its faults.
struct ReadReplyCase {
    const char* name;
    Bytes reply;
    // The expected results of hasReadHeader and replyChecksumValid are judged apart, so a write
    // answer with the right checksum fails only the header.
    bool header;
    bool checksum;
};

const ReadReplyCase kReadReplies[] = {
    {"Sound", {'R', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0}, true, true},
    {"TheChecksumOfAnotherAddress", {'R', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0x2E, 0}, true, false},
    {"AnotherFirstLetter", {'X', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0}, false, true},
    {"AnotherSecondLetter", {'R', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0}, false, true},
    {"AWriteAnswer", {'W', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0}, false, true},
};

// putReadMemory comes first so the checksum check has the asked address 0x0123 to compare with.
// The reply is then laid into RxBuffer from index 1.
TEST(FramesTest, ReadRepliesAreTakenOnlyWithTheirHeaderAndTheirAddresssChecksum) {
    for (const ReadReplyCase& c : kReadReplies) {
        LinkState state;
        frames::putReadMemory(state, 0x0123);
        for (std::size_t i = 0; i < c.reply.size(); ++i)
            state.RxBuffer.at(static_cast<int>(i) + 1) = c.reply[i];
        EXPECT_EQ(frames::hasReadHeader(state), c.header) << c.name;
        EXPECT_EQ(frames::replyChecksumValid(state, frames::kFirstFormDataBytes), c.checksum)
            << c.name;
    }
}

// What the session's record names a failed flash's last frame by, whatever its address bytes
// read as.
TEST(FramesTest, TheLastFrameInWords) {
    LinkState state;
    // An empty buffer is named by its size alone.
    EXPECT_EQ(frames::lastFrameInWords(state), "a frame of 0 bytes");
    const std::uint8_t block[8] = {};
    frames::putWriteMemory(state, 0x0C00, block);
    EXPECT_EQ(frames::lastFrameInWords(state), "the memory write frame at address 0x0C00");
    frames::putWriteMemory(state, 0x5841, block);  // address bytes "AX"
    EXPECT_EQ(frames::lastFrameInWords(state), "the memory write frame at address 0x5841");
    frames::putReadMemory(state, 0x1FF0);
    EXPECT_EQ(frames::lastFrameInWords(state), "the memory read frame at address 0x1FF0");
    frames::putAddressedEx(state, 0x3A00);
    EXPECT_EQ(frames::lastFrameInWords(state), "the frame EX for address 0x3A00");
    // Control frames are named by their command text, which is set straight into TxBuffer here.
    for (const frames::ControlFrame& frame : {frames::kWake, frames::kShortEx, frames::kInfo}) {
        state.TxBuffer.assign(frame.command);
        state.BytesToWrite = static_cast<std::int32_t>(frame.command.size());
        EXPECT_EQ(frames::lastFrameInWords(state), "the frame " + std::string(frame.command));
    }
    // Bytes that match no known command fall back to their count.
    state.TxBuffer.assign("\x01\x02");
    state.BytesToWrite = 2;
    EXPECT_EQ(frames::lastFrameInWords(state), "a frame of 2 bytes");
}

}  // namespace
}  // namespace halvenmark
