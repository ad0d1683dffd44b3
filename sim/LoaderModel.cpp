#include "sim/LoaderModel.h"

namespace halvenmark::sim::loader {

namespace {

constexpr std::uint8_t kKindMask = 0xBF;  // bit 6 does not tell the kind
constexpr std::uint8_t kChecksumConstant = 8;

// The devices whose loader takes byte addresses: the receivers of the 8 KiB and 16 KiB updates and
// the expanders, with their program memory.
struct ByteAddressed {
    std::uint8_t kind;
    std::size_t bytes;
};
constexpr ByteAddressed kByteAddressed[] = {
    {0x03, 8192},  {0x04, 8192},                                 // Kestrel v4 receivers
    {0x0C, 8192},  {0x0D, 8192},  {0x0E, 8192},                  // Kestrel II and Wren II receivers
    {0x11, 16384},                                               // RFU
    {0x20, 16384}, {0x21, 16384}, {0x22, 16384}, {0x30, 16384},  // Tandem expanders
};

// Every other device (first-form receivers and transmitter modules, and codes the updater does not
// know) has 4096 words.
constexpr std::size_t kWordDeviceBytes = 8192;

}  // namespace

MemoryModel memoryOf(std::uint8_t identityCode) {
    const auto kind = static_cast<std::uint8_t>(identityCode & kKindMask);
    for (const ByteAddressed& device : kByteAddressed) {
        if (device.kind == kind) {
            return {MemoryForm::Bytes, device.bytes};
        }
    }
    return {MemoryForm::Words, kWordDeviceBytes};
}

std::uint8_t checksum(int address, std::span<const std::uint8_t> data) {
    auto sum =
        static_cast<std::uint8_t>((address & 0xFF) ^ ((address >> 8) & 0xFF) ^ kChecksumConstant);
    for (const std::uint8_t byte : data) {
        sum ^= byte;
    }
    return sum;
}

std::uint8_t scramble(std::uint8_t plain) {
    const auto mixed = static_cast<std::uint8_t>(plain ^ 0x5B);
    const auto rotated = static_cast<std::uint8_t>((mixed << 1) | (mixed >> 7));
    return static_cast<std::uint8_t>(rotated ^ 0xA6);
}

}  // namespace halvenmark::sim::loader
