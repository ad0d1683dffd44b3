/*
 * Reads and repairs FTDI EEPROM images held as byte arrays, addressed in 16-bit little-endian
 * words through the local word helper. eepromChecksum folds each word before the last into a
 * rotating XOR. sealChecksum writes that sum into the last two bytes, and withCbus2Io and
 * restoredImage both end with it, so their results pass checksumHolds. The CBUS2 helpers pick the
 * byte and the I/O value by chip. The id and serial readers return 0 or "" for images too short to
 * hold them, and differingWords compares two images word by word up to the shorter one.
 */
#include "link/FtdiEeprom.h"

namespace halvenmark::ftdi {

namespace {

constexpr std::size_t kFt232rBytes = 128;
constexpr std::size_t kFtXBytes = 256;
// Where CBUS pin 2's function lies: the FT232R keeps two pins to a byte (CBUS2 in the low nibble
// of byte 0x15), an FT-X chip one pin to a byte (CBUS2 at 0x1C).
constexpr std::size_t kFt232rCbus2Byte = 0x15;
constexpr std::size_t kFtXCbus2Byte = 0x1C;
constexpr std::uint8_t kFt232rIoMode = 0x0A;
constexpr std::uint8_t kFtXIoMode = 0x08;
constexpr std::uint16_t kChecksumStart = 0xAAAA;
constexpr std::size_t kFtXUserAreaFirstWord = 0x12;
constexpr std::size_t kFtXUserAreaEndWord = 0x40;
constexpr int kFtXReservedFirstWord = 0x40;
constexpr int kFtXReservedEndWord = 0x50;
constexpr std::size_t kVendorIdAt = 2;
constexpr std::size_t kProductIdAt = 4;
// The serial's string descriptor: where it lies (the pointer's high bit is a flag on the FT232R)
// and how long it is.
constexpr std::size_t kSerialPointerAt = 0x12;
constexpr std::uint8_t kStringDescriptorType = 3;

// Little-endian: the low byte sits at the even offset, so bytes 0x03, 0x04 at offsets 2 and 3 give
// word 1 = 0x0403. No bounds check here; callers keep 2 * address + 1 inside the image.
std::uint16_t word(std::span<const std::uint8_t> image, std::size_t address) {
    return static_cast<std::uint16_t>(image[2 * address] | image[2 * address + 1] << 8);
}

}  // namespace

std::size_t eepromBytes(EepromChip chip) {
    return chip == EepromChip::Ft232r ? kFt232rBytes : kFtXBytes;
}

std::uint8_t cbus2IoMode(EepromChip chip) {
    return chip == EepromChip::Ft232r ? kFt232rIoMode : kFtXIoMode;
}

std::uint16_t eepromChecksum(std::span<const std::uint8_t> image, EepromChip chip) {
    std::uint16_t checksum = kChecksumStart;
    // The last word holds the checksum itself, so the loop stops before it: 128 bytes are 64
    // words, and addresses 0 to 62 are summed.
    const std::size_t last = image.size() / 2 - 1;
    for (std::size_t address = 0; address < last; ++address) {
        // On FT-X, reaching word 0x12 jumps straight to 0x40, so words 0x12 to 0x3F never enter
        // the sum.
        if (chip == EepromChip::FtX && address == kFtXUserAreaFirstWord) {
            address = kFtXUserAreaEndWord;
        }
        checksum ^= word(image, address);
        // A one-bit left rotation within 16 bits: 0x8001 becomes 0x0003.
        checksum = static_cast<std::uint16_t>(checksum << 1 | checksum >> 15);
    }
    return checksum;
}

bool checksumHolds(std::span<const std::uint8_t> image, EepromChip chip) {
    // The size test comes first and short-circuits, so an image of the wrong size is never indexed
    // by word().
    return image.size() == eepromBytes(chip) &&
           word(image, image.size() / 2 - 1) == eepromChecksum(image, chip);
}

void sealChecksum(std::vector<std::uint8_t>& image, EepromChip chip) {
    const std::uint16_t checksum = eepromChecksum(image, chip);
    // Low byte first, the same order word() reads back.
    image[image.size() - 2] = static_cast<std::uint8_t>(checksum & 0xFF);
    image[image.size() - 1] = static_cast<std::uint8_t>(checksum >> 8);
}

std::optional<std::uint8_t> cbus2Function(std::span<const std::uint8_t> image, EepromChip chip) {
    if (image.size() != eepromBytes(chip)) {
        return std::nullopt;
    }
    // On the FT232R, byte 0x15 is shared with another pin in its high nibble, so only the low
    // nibble is returned.
    return chip == EepromChip::Ft232r ? static_cast<std::uint8_t>(image[kFt232rCbus2Byte] & 0x0F)
                                      : image[kFtXCbus2Byte];
}

std::vector<std::uint8_t> withCbus2Io(std::span<const std::uint8_t> image, EepromChip chip) {
    std::vector<std::uint8_t> repaired(image.begin(), image.end());
    if (chip == EepromChip::Ft232r) {
        // Keeps the high nibble, which belongs to the other pin, and replaces only the low one.
        repaired[kFt232rCbus2Byte] =
            static_cast<std::uint8_t>((repaired[kFt232rCbus2Byte] & 0xF0) | kFt232rIoMode);
    } else {
        repaired[kFtXCbus2Byte] = kFtXIoMode;
    }
    // Changing any byte changes the checksum, so the copy is resealed before it is returned.
    sealChecksum(repaired, chip);
    return repaired;
}

bool isReservedWord(EepromChip chip, int word) {
    return chip == EepromChip::FtX && word >= kFtXReservedFirstWord && word < kFtXReservedEndWord;
}

std::vector<std::uint8_t> restoredImage(std::span<const std::uint8_t> backup,
                                        std::span<const std::uint8_t> present, EepromChip chip) {
    std::vector<std::uint8_t> restored(backup.begin(), backup.end());
    // Runs to the shorter image. Only reserved words are taken from present, since the chip keeps
    // those whatever is written.
    for (std::size_t address = 0;
         2 * address + 1 < restored.size() && 2 * address + 1 < present.size(); ++address) {
        if (isReservedWord(chip, static_cast<int>(address))) {
            restored[2 * address] = present[2 * address];
            restored[2 * address + 1] = present[2 * address + 1];
        }
    }
    sealChecksum(restored, chip);
    return restored;
}

std::uint16_t vendorIdOf(std::span<const std::uint8_t> image) {
    // Needs bytes 2 to 5; a shorter image yields 0 for both ids.
    return image.size() > kProductIdAt + 1 ? word(image, kVendorIdAt / 2) : 0;
}

std::uint16_t productIdOf(std::span<const std::uint8_t> image) {
    return image.size() > kProductIdAt + 1 ? word(image, kProductIdAt / 2) : 0;
}

std::string serialOf(std::span<const std::uint8_t> image) {
    // The pointer is masked with size - 1 below, which is a bit mask only when the size is a power
    // of two; other sizes are refused.
    if (image.size() <= kSerialPointerAt + 1 || (image.size() & (image.size() - 1)) != 0) {
        return "";
    }
    // Masking drops bits beyond the image, such as the FT232R's flag bit: in a 128-byte image a
    // pointer of 0x98 gives offset 0x18.
    const std::size_t at = image[kSerialPointerAt] & (image.size() - 1);
    const std::size_t length = image[kSerialPointerAt + 1];
    // The descriptor must fit in the image, start with its own length byte and carry type 3.
    if (length < 2 || at + length > image.size() || image[at] != length ||
        image[at + 1] != kStringDescriptorType) {
        return "";
    }
    std::string serial;
    // After the two-byte header come 16-bit characters. Only those with a zero high byte and a low
    // byte from 1 to 127 are kept; others are dropped without notice.
    for (std::size_t i = at + 2; i + 1 < at + length; i += 2) {
        if (image[i + 1] == 0 && image[i] > 0 && image[i] < 0x80)
            serial += static_cast<char>(image[i]);
    }
    return serial;
}

std::vector<int> differingWords(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    std::vector<int> words;
    for (std::size_t address = 0; 2 * address + 1 < a.size() && 2 * address + 1 < b.size();
         ++address) {
        if (word(a, address) != word(b, address))
            words.push_back(static_cast<int>(address));
    }
    return words;
}

}  // namespace halvenmark::ftdi
