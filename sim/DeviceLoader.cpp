/*
 * Plays the device's loader for the bench. onFrame sorts each frame by its prefix and length into
 * a memory write, a memory read or a control exchange. Each handler answers with a PeerReply that
 * may carry a delay. Memory starts from a stored image or from seeded random bytes with the
 * identity and memory-end bytes planted in it. An optional FaultPlan can silence replies, refuse
 * or corrupt writes, damage reads, delay acknowledgements or restart the loader. written_ marks
 * every stored byte so writtenRuns can report which ranges were written.
 */
#include "sim/DeviceLoader.h"

#include <algorithm>
#include <random>
#include <string_view>

namespace halvenmark::sim {

namespace {

constexpr int kIdentityAddress = 0x0010;
constexpr std::size_t kWordReadBytes = 8;
constexpr std::size_t kByteReadBytes = 16;
constexpr std::size_t kByteWriteBytes = 64;
constexpr std::uint8_t kTrailingByte = 0x00;
constexpr std::uint8_t kWriteAccepted = 1;  // the acknowledgement's third byte
// The probe pattern the updater writes before an auxiliary image: the last frame of a word device.
constexpr int kProbeAddress = 0x0FFC;
// A reply that comes after the host has stopped waiting for it (its read time-out is 250 ms).
constexpr std::chrono::microseconds kLateReply{400'000};

// Copies a text's characters into a reply's bytes.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A frame shorter than the prefix never matches.
bool startsWith(std::span<const std::uint8_t> frame, std::string_view prefix) {
    return frame.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), frame.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// The address is little-endian in bytes 2 and 3; bytes 0x10 0x00 give 0x0010.
int frameAddress(std::span<const std::uint8_t> frame) {
    return frame[2] + 256 * frame[3];
}

}  // namespace

DeviceLoader::DeviceLoader(const DeviceConfig& config, FaultPlan* faults)
    : config_(config),
      faults_(faults),
      form_(formFor(config.identityCode)),
      memory_(memoryBytesFor(config.identityCode)),
      written_(memory_.size(), false) {
    // A stored memory of the wrong size is ignored, and a stored memory of the right size is used
    // as it is, without planting identity bytes.
    if (config.memory && config.memory->size() == memory_.size()) {
        memory_ = *config.memory;
        initial_ = memory_;
        return;
    }
    // The same seed always gives the same memory, and each byte is the low 8 bits of one draw.
    std::mt19937 random(config.seed);
    for (std::uint8_t& value : memory_) {
        value = static_cast<std::uint8_t>(random());
    }
    // The identity block, as the identity read at 0x0010 finds it: code, version and CPU at
    // data bytes 0, 2 and 4.
    const std::size_t identity = offsetOf(kIdentityAddress);
    memory_[identity] = loader::scramble(config.identityCode);
    memory_[identity + 2] = loader::scramble(config.version);
    memory_[identity + 4] = loader::scramble(config.cpu);
    // The version bytes of the memory-end read: its last two data bytes.
    memory_[memory_.size() - 2] = loader::scramble(config.memoryEndVersion);
    memory_[memory_.size() - 1] = loader::scramble(config.memoryEndCheck);
    // initial_ keeps this starting image so a loader restart can put back what it held at the
    // probe address.
    initial_ = memory_;
}

// A word device has two bytes per address, so 0x0010 maps to offset 32; on a byte device the
// address is the offset.
std::size_t DeviceLoader::offsetOf(int address) const {
    return form_ == MemoryForm::Words ? static_cast<std::size_t>(2 * address)
                                      : static_cast<std::size_t>(address);
}

PeerReply DeviceLoader::onFrame(std::span<const std::uint8_t> frame) {
    // A silent fault gives an empty reply to every frame, whatever it is.
    if (faults_ != nullptr && faults_->silent()) {
        return {};
    }
    // A write frame carries two header bytes, two address bytes, the data and a trailing checksum,
    // hence more than 5 bytes; a read frame is exactly header plus address.
    if (startsWith(frame, "WM") && frame.size() > 5) {
        return writeMemory(frame);
    }
    if (startsWith(frame, "RM") && frame.size() == 4) {
        return readMemory(frame);
    }
    return control(frame);
}

PeerReply DeviceLoader::writeMemory(std::span<const std::uint8_t> frame) {
    // A 13-byte word-form frame holds 13 - 5 = 8 data bytes.
    const std::size_t dataBytes = frame.size() - 5;
    const int address = frameAddress(frame);
    const std::size_t offset = offsetOf(address);
    const std::uint8_t checksum = loader::checksum(address, frame.subspan(4, dataBytes));
    const std::size_t expected = form_ == MemoryForm::Words ? kWordReadBytes : kByteWriteBytes;
    // The data length must match the form exactly (8 for words, 64 for bytes), the last byte must
    // be the checksum, and the block must fit in memory; any failure answers WM 0 and stores
    // nothing.
    const bool sound =
        dataBytes == expected && checksum == frame.back() && offset + dataBytes <= memory_.size();
    if (!sound || (faults_ != nullptr && faults_->refuseWrite())) {
        return {{'W', 'M', 0}};
    }
    for (std::size_t i = 0; i < dataBytes; ++i) {
        memory_[offset + i] = frame[4 + i];
        written_[offset + i] = true;
    }
    // The bit is flipped after the bytes are marked written, so the write looks accepted and only
    // a later read shows the damage.
    if (faults_ != nullptr && faults_->storeFlip()) {
        const std::size_t position = offset + faults_->random()() % dataBytes;
        memory_[position] ^= static_cast<std::uint8_t>(1u << (faults_->random()() % 8));
    }
    const bool late = faults_ != nullptr && faults_->lateAcknowledgement();
    // A late acknowledgement arrives after 400 ms, past the host's 250 ms wait; otherwise the
    // reply waits the device's programming time.
    return {{'W', 'M', kWriteAccepted}, late ? kLateReply : config_.programmingTime};
}

PeerReply DeviceLoader::readMemory(std::span<const std::uint8_t> frame) {
    const std::size_t dataBytes = form_ == MemoryForm::Words ? kWordReadBytes : kByteReadBytes;
    const int address = frameAddress(frame);
    const std::size_t offset = offsetOf(address);
    // A read whose block runs past the end of memory gets no reply at all.
    if (offset + dataBytes > memory_.size()) {
        return {};
    }
    std::vector<std::uint8_t> reply{'R', 'M'};
    reply.insert(reply.end(), memory_.begin() + static_cast<std::ptrdiff_t>(offset),
                 memory_.begin() + static_cast<std::ptrdiff_t>(offset + dataBytes));
    // The byte is damaged before the checksum is computed, so the checksum agrees with the wrong
    // data and only a comparison with the image catches it.
    if (faults_ != nullptr && faults_->corruptRead()) {
        reply[2 + faults_->random()() % dataBytes] ^= 0x5A;
    }
    std::uint8_t checksum =
        loader::checksum(address, std::span<const std::uint8_t>(reply).subspan(2, dataBytes));
    if (faults_ != nullptr && faults_->badChecksumRead()) {
        checksum ^= 0xFF;
    }
    reply.push_back(checksum);
    reply.push_back(kTrailingByte);
    // The header is replaced last, leaving data and checksum sound, so only the header check
    // fails.
    if (faults_ != nullptr && faults_->badHeaderRead()) {
        reply[0] = 'Q';
        reply[1] = 'X';
    }
    return {reply};
}

PeerReply DeviceLoader::control(std::span<const std::uint8_t> frame) {
    if (startsWith(frame, "VNR") && frame.size() == 3) {
        const auto reply = faults_ != nullptr ? faults_->wakeReply() : std::nullopt;
        // The wake reply echoes VNR unless the fault plan supplies another text.
        return {bytes(reply.value_or("VNR"))};
    }
    if (startsWith(frame, "EX") && (frame.size() == 2 || frame.size() == 4)) {
        // Only the two-byte EX form can restart the loader.
        if (frame.size() == 2 && faults_ != nullptr && faults_->exRestarts()) {
            // The loader starts afresh: what it held of the probe pattern is gone.
            const std::size_t probe = offsetOf(kProbeAddress);
            // The 8 probe bytes return to their starting values while written_ still marks them
            // written.
            std::copy_n(initial_.begin() + static_cast<std::ptrdiff_t>(probe), kWordReadBytes,
                        memory_.begin() + static_cast<std::ptrdiff_t>(probe));
        }
        const auto reply = faults_ != nullptr ? faults_->exReply() : std::nullopt;
        return {bytes(reply.value_or("EX"))};
    }
    if (startsWith(frame, "IF") && frame.size() == 2) {
        return {{'I', 'F', config_.rfFirst, config_.rfSecond, 0x00, 0x00}};
    }
    return {};  // not a frame this loader knows
}

// Runs are inclusive pairs of memory offsets, not addresses; bytes 0–7 and 16–23 written give
// {0,7} and {16,23}.
std::vector<std::pair<int, int>> DeviceLoader::writtenRuns() const {
    std::vector<std::pair<int, int>> runs;
    for (std::size_t i = 0; i < written_.size(); ++i) {
        if (!written_[i]) {
            continue;
        }
        // A byte directly after the last run's end extends that run; any gap starts a new one.
        if (!runs.empty() && runs.back().second == static_cast<int>(i) - 1) {
            runs.back().second = static_cast<int>(i);
        } else {
            runs.emplace_back(static_cast<int>(i), static_cast<int>(i));
        }
    }
    return runs;
}

}  // namespace halvenmark::sim
