#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// What the simulated device's loader knows of itself, written from the description of the
// devices and their protocol and not taken from the updater's code: which memory a device has,
// how a frame's checksum is made and how the loader stores the bytes identification reads. The
// updater's catalogue, routes, checksum and scrambling can then disagree with the device, and a
// fault in them shows as a device that refuses or a flash whose memory is wrong.
namespace halvenmark::sim::loader {

// How the loader addresses its memory: 16-bit words with 8-byte read replies, or bytes with
// 16-byte read replies and 64-byte write blocks.
enum class MemoryForm { Words, Bytes };

struct MemoryModel {
    MemoryForm form;
    std::size_t bytes;  // program memory
};

// A device by its identity code as read (bit 6 is not part of the device's kind).
MemoryModel memoryOf(std::uint8_t identityCode);

// A frame's checksum: the address's low and high byte, the constant 8 and every data byte, XORed.
std::uint8_t checksum(int address, std::span<const std::uint8_t> data);

// How the loader stores the identification bytes and an image its version byte: XOR 0x5B,
// rotated left by one bit, XOR 0xA6 (what identification undoes).
std::uint8_t scramble(std::uint8_t plain);

}  // namespace halvenmark::sim::loader
