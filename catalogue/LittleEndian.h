#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Fields of the file formats the program reads (Windows bitmaps, zip archives), which keep
// their numbers low byte first. The caller has checked that the field lies within `bytes`.
namespace halvenmark::catalogue {

inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

}  // namespace halvenmark::catalogue
