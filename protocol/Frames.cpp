/*
 * Builds the loader's frames in the shared TxBuffer and checks replies in RxBuffer, carrying the
 * running checksum in FrameChecksum. For a read, putReadMemory seeds the checksum, then
 * readDataMatches or replyChecksumValid adds the data bytes before readChecksumMatches compares,
 * so these must run in that order on one reply. exchange sends TxBuffer through the link and
 * collects a reply of the given length, judging each step by LinkStatus. lastFrameInWords turns
 * whatever TxBuffer and BytesToWrite hold into a phrase for the session's record.
 */
#include "protocol/Frames.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace halvenmark::frames {

namespace {

// Two command letters and an address, low byte first: the first four bytes of "WM", "RM" and
// the addressed "EX" frame.
void putCommandAndAddress(FrameBuffer& tx, std::string_view command, int address) {
    // Frames are laid from position 1 onward. Example: address 0x0C00 gives low 0x00 and high
    // 0x0C.
    const AddressBytes bytes = addressBytes(address);
    tx.at(1) = static_cast<std::uint8_t>(command[0]);
    tx.at(2) = static_cast<std::uint8_t>(command[1]);
    tx.at(3) = bytes.low;
    tx.at(4) = bytes.high;
}

}  // namespace

void putWriteMemory(LinkState& state, int address, std::span<const std::uint8_t> data) {
    FrameBuffer& tx = state.TxBuffer;
    putCommandAndAddress(tx, "WM", address);
    // For address 0x0C00 the seed is 0x00 XOR 0x0C XOR 8 = 0x04.
    state.FrameChecksum = checksumSeed(address);
    // The data start at position 5, just after the four header bytes; 8 data bytes take positions
    // 5 to 12, the checksum lands at 13, and BytesToWrite is 13.
    int position = kWriteHeaderBytes + 1;
    for (std::uint8_t value : data) {
        tx.at(position++) = value;
        state.FrameChecksum ^= value;
    }
    tx.at(position) = state.FrameChecksum;
    state.BytesToWrite = writeFrameBytes(static_cast<int>(data.size()));
}

void putReadMemory(LinkState& state, int address) {
    putCommandAndAddress(state.TxBuffer, "RM", address);
    state.BytesToWrite = kReadFrameBytes;
    // The seed carries this address, so a reply checked against it fails when its checksum was
    // made for another address.
    state.FrameChecksum = checksumSeed(address);
}

bool writeAccepted(const LinkState& state) {
    // The third and last byte of the three-byte answer.
    return state.RxBuffer.at(kWriteAckPosition) == kWriteAccepted;
}

bool hasReadHeader(const LinkState& state) {
    return state.RxBuffer.startsWith("RM");
}

bool readDataMatches(LinkState& state, std::span<const std::uint8_t> expected) {
    int position = kFirstDataPosition;
    for (std::uint8_t value : expected) {
        // On a difference FrameChecksum keeps a partial sum, so the frame must be built again by
        // putReadMemory before the next try.
        if (state.RxBuffer.at(position++) != value) {
            return false;
        }
        state.FrameChecksum ^= value;
    }
    return true;
}

// For 8 data bytes the checksum byte sits at position 11.
bool readChecksumMatches(const LinkState& state, int dataBytes) {
    return state.RxBuffer.at(readChecksumPosition(dataBytes)) == state.FrameChecksum;
}

bool replyChecksumValid(LinkState& state, int dataBytes) {
    for (int i = 0; i < dataBytes; ++i) {
        // FrameChecksum must already hold the seed from putReadMemory; otherwise no reply can
        // match.
        state.FrameChecksum ^= state.RxBuffer.at(kFirstDataPosition + i);
    }
    return readChecksumMatches(state, dataBytes);
}

void putAddressedEx(LinkState& state, int address) {
    putCommandAndAddress(state.TxBuffer, kShortEx.command, address);
    state.BytesToWrite = kAddressedExBytes;
}

bool exchange(LinkState& state, HMUModule& link, int replyBytes) {
    link.SendFrame();
    // When sending fails, no read is attempted and BytesToRead keeps its earlier value.
    if (state.LinkStatus != ft::kOk) {
        return false;
    }
    state.BytesToRead = replyBytes;
    link.ReceiveFrame();
    return state.LinkStatus == ft::kOk;
}

bool controlExchange(LinkState& state, HMUModule& link, const ControlFrame& frame) {
    state.TxBuffer.assign(frame.command);
    state.BytesToWrite = static_cast<std::int32_t>(frame.command.size());
    return exchange(state, link, frame.replyBytes) &&
           state.RxBuffer.startsWith(frame.expectedReply);
}

bool addressedExExchange(LinkState& state, HMUModule& link, int address) {
    putAddressedEx(state, address);
    return exchange(state, link, kShortEx.replyBytes) &&
           state.RxBuffer.startsWith(kShortEx.expectedReply);
}

std::string lastFrameInWords(const LinkState& state) {
    const int length = state.BytesToWrite;
    auto letters = [&state](int count) {
        std::string command;
        for (int position = 1; position <= count; ++position) {
            command.push_back(static_cast<char>(state.TxBuffer.at(position)));
        }
        return command;
    };
    // Two letters, then the address (whatever its bytes read as).
    const std::string two = letters(std::min(length, 2));
    // At least four bytes are needed so that positions 3 and 4 belong to the frame; the two-byte
    // short EX falls through and is named "the frame EX" below.
    if (length >= kReadFrameBytes && (two == "WM" || two == "RM" || two == "EX")) {
        char address[8];
        // Two bytes give at most 0xFFFF, so "0x" plus four digits and the terminator fit in eight
        // chars; low 0x00 and high 0x0C print "0x0C00".
        std::snprintf(address, sizeof address, "0x%04X",
                      state.TxBuffer.at(3) + 256 * state.TxBuffer.at(4));
        const std::string kind = two == "WM"   ? "the memory write frame at address "
                                 : two == "RM" ? "the memory read frame at address "
                                               : "the frame EX for address ";
        return kind + address;
    }
    // Up to three letters, so "VNR" is named whole. A frame with any byte outside A to Z, or
    // BytesToWrite 0, is described by its length instead.
    const std::string command = letters(std::min(length, 3));
    const bool named = !command.empty() && std::all_of(command.begin(), command.end(),
                                                       [](char c) { return c >= 'A' && c <= 'Z'; });
    return named ? "the frame " + command : "a frame of " + std::to_string(length) + " bytes";
}

}  // namespace halvenmark::frames
