/*
 * Converts the scrambled bytes of identification replies and images in both directions, and reads
 * the one-byte version codes they carry. A code is shown only inside 0x10..0x99, as its high
 * nibble, a dot and its low nibble.
 */
#include "catalogue/VersionCodes.h"

#include "protocol/Messages.h"

namespace halvenmark {

namespace {

constexpr std::uint8_t kFirstKey = 0xA6;
constexpr std::uint8_t kSecondKey = 0x5B;
constexpr int kLowestShownCode = 0x10;
constexpr int kHighestShownCode = 0x99;

}  // namespace

std::uint8_t UnscrambleByte(std::uint8_t value) {
    const auto y = static_cast<std::uint8_t>(value ^ kFirstKey);
    const auto rotated = static_cast<std::uint8_t>((y >> 1) | ((y & 1) << 7));
    return static_cast<std::uint8_t>(rotated ^ kSecondKey);
}

std::uint8_t ScrambleByte(std::uint8_t value) {
    const auto rotated = static_cast<std::uint8_t>(value ^ kSecondKey);
    const auto y = static_cast<std::uint8_t>((rotated << 1) | (rotated >> 7));
    return static_cast<std::uint8_t>(y ^ kFirstKey);
}

std::string versionText(int code) {
    // Example: 0x0F and 0x9A both fall outside the range and show as the unknown text.
    if (code < kLowestShownCode || code > kHighestShownCode) {
        return std::string(text::kUnknownVersion);
    }
    return std::to_string(code >> 4) + "." + std::to_string(code & 0x0F);
}

bool olderVersion(int installedCode, int imageCode) {
    // A code outside the shown range never counts as older: installed 0x23 with image 0x1A gives
    // true, while installed 0x05 gives false whatever the image.
    auto shown = [](int code) { return code >= kLowestShownCode && code <= kHighestShownCode; };
    // Major in the high nibble, minor in the low one: the codes order as the versions do.
    return shown(installedCode) && shown(imageCode) && imageCode < installedCode;
}

}  // namespace halvenmark
