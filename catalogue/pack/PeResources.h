#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The resources of a Windows program (a PE32 or PE32+ file), read from its bytes as data: found
// through the optional header's data directory, every offset and size held to the file, the tree
// walked three levels deep at most, with its folders neither looping nor overlapping, their
// entries counted and their names measured against bounds. What a file can make the reader do is
// bounded by those: names are never copied, and no resource's bytes are. Nothing of the program is
// run or loaded as code.
namespace halvenmark::catalogue {

// A resource's type or name: a number, or a name (then `id` is empty).
struct PeKey {
    std::optional<std::uint16_t> id;
    // The name's UTF-16 units, low byte first, within the program's bytes: a name is shared by
    // every resource under it, never copied for each.
    std::span<const std::uint8_t> name;
};

struct PeResource {
    PeKey type;
    PeKey name;
    std::uint16_t language = 0;
    std::span<const std::uint8_t> bytes;  // within the program's bytes
};

struct PeResources {
    std::vector<PeResource> resources;  // in the tree's order
    std::string refusal;                // why the program's resources cannot be read, if so
    bool damaged = false;               // a PE file, but cut short or with a damaged tree
    // Compressed with the executable packer UPX (sections UPX0, UPX1, …, or its marker "UPX!" in
    // the headers): its resources are mostly in the packed data, unreadable as they are.
    bool compressedWithUpx = false;
};

// Standard resource types.
constexpr std::uint16_t kPeBitmapType = 2;
constexpr std::uint16_t kPeVersionType = 16;

// The most folder entries of a resource tree the reader walks: far more than a program carries.
constexpr std::size_t kMostResourceEntries = 16384;
// The longest name of a type or resource the reader takes, in UTF-16 units: far longer than any
// a resource compiler is given ("JPG"), far shorter than the 65,535 the format can count.
constexpr std::size_t kLongestResourceName = 256;

// Whether `bytes` begin as a Windows program does ("MZ").
bool looksLikeWindowsProgram(std::span<const std::uint8_t> bytes);

// Every resource of the program `program`; a program without resources has none. Refused, with
// the reason, when the file is no PE file or its resource tree is damaged.
PeResources readPeResources(std::span<const std::uint8_t> program);

// Whether a named key is `name` (ASCII, upper case) as Windows compares resource names: without
// regard to case.
bool keyIsNamed(const PeKey& key, std::string_view name);

// What a program's version resource says of it.
struct ProgramVersion {
    std::optional<std::array<std::uint16_t, 4>> fileVersion;  // the fixed file information's
    std::string fileVersionText;                              // its FileVersion string
    std::string productName;
};

// The version resource `bytes` (VS_VERSIONINFO) as far as it can be read: what cannot is left
// empty.
ProgramVersion readProgramVersion(std::span<const std::uint8_t> bytes);

}  // namespace halvenmark::catalogue
