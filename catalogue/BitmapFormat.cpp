/*
 * Checks that a byte block is a picture the store can take: an uncompressed 24-bit Windows BMP
 * with the 40-byte info header, exactly kPictureWidth by kPictureHeight pixels, and pixels that
 * start right after the headers and end at kPictureBytes. pictureProblem tests one rule after
 * another and returns the first failure as a sentence to show the user, or nullopt when every rule
 * holds.
 */
#include "catalogue/BitmapFormat.h"

#include "catalogue/LittleEndian.h"
#include "catalogue/StoreLayout.h"

namespace halvenmark::catalogue {

namespace {

// Fields of the file header and of the BITMAPINFOHEADER behind it, little-endian.
constexpr std::size_t kPixelOffsetAt = 10;
constexpr std::size_t kInfoSizeAt = 14;
constexpr std::size_t kWidthAt = 18;
constexpr std::size_t kHeightAt = 22;
constexpr std::size_t kPlanesAt = 26;
constexpr std::size_t kBitsPerPixelAt = 28;
constexpr std::size_t kCompressionAt = 30;
constexpr std::uint32_t kInfoHeaderBytes = 40;

}  // namespace

std::optional<std::string> pictureProblem(std::span<const std::uint8_t> bytes) {
    // le16 and le32 read without bounds checks, so the length and signature test must come before
    // any field is read.
    if (bytes.size() < kBitmapHeaderBytes || bytes[0] != 'B' || bytes[1] != 'M') {
        return "not a BMP picture";
    }
    // Width and height are read as signed numbers because a BMP height may be negative, which
    // means the rows are stored top to bottom.
    const auto width = static_cast<std::int32_t>(le32(bytes, kWidthAt));
    const auto height = static_cast<std::int32_t>(le32(bytes, kHeightAt));
    const std::uint16_t bits = le16(bytes, kBitsPerPixelAt);
    if (le32(bytes, kInfoSizeAt) != kInfoHeaderBytes || le16(bytes, kPlanesAt) != 1) {
        return "a BMP picture of another header form than Windows' 40-byte one";
    }
    // Both row orders are accepted, so a height of -kPictureHeight passes as well as
    // kPictureHeight.
    if (width != kPictureWidth || (height != kPictureHeight && height != -kPictureHeight)) {
        return "a BMP picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, not " + std::to_string(kPictureWidth) + " x " +
               std::to_string(kPictureHeight);
    }
    if (bits != 24) {
        return "a BMP picture of " + std::to_string(bits) + " bits per pixel, not 24";
    }
    if (le32(bytes, kCompressionAt) != 0) {
        return "a compressed BMP picture, not an uncompressed one";
    }
    // The pixel offset and the total length are tested together, so no gap, extra data or
    // truncation can follow the headers.
    if (le32(bytes, kPixelOffsetAt) != kBitmapHeaderBytes || bytes.size() != kPictureBytes) {
        return "a BMP picture whose pixels do not follow its headers in " +
               std::to_string(kPictureBytes) + " bytes";
    }
    return std::nullopt;
}

}  // namespace halvenmark::catalogue
