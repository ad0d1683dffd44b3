#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reads a firmware pack's files into memory, from a folder or from a .zip of one, refusing what
// no pack holds before reading it: names outside the pack ("..", absolute paths, symbolic links
// that lead out of it), files larger than the most their name may hold, archives that unpack to
// more than a whole store. Nothing is unpacked to disk.
#include "catalogue/pack/ZipArchive.h"

namespace halvenmark::catalogue {

struct PackEntry {
    std::string path;  // inside the pack, with '/' between folders: "jpg/105.bin"
    std::vector<std::uint8_t> bytes;
};

struct PackContents {
    std::vector<PackEntry> entries;
    std::string refusal;   // "PATH: what is wrong"; empty when every file was read
    bool damaged = false;  // the archive itself is damaged
};

// The most bytes a file of the pack may hold, by its path (a folder's ends in '/'); nullopt,
// with the reason in `why`, for a name no pack has.
using EntryLimit =
    std::function<std::optional<std::size_t>(std::string_view path, std::string& why)>;

struct PackLimits {
    EntryLimit entryLimit;
    std::size_t totalBytes;  // all files together
    std::size_t entries;     // files and folders together
};

PackContents readPackFolder(const std::filesystem::path& folder, const PackLimits& limits);
// The pack in the zip archive `zip`, called `shown` where a refusal names the archive itself.
PackContents readPackZip(const std::string& shown, std::span<const std::uint8_t> zip,
                         const PackLimits& limits);

// Whether `bytes` begin as a zip archive does.
bool looksLikeZip(std::span<const std::uint8_t> bytes);

// The entries of a zip archive, by their names in the pack's form ("jpg/1.bin", "jpg/").
struct ZipListing {
    struct Entry {
        std::string name;
        ZipEntryKind kind;
    };
    std::vector<Entry> entries;
    std::string refusal;  // why the archive cannot be listed (it is named by the caller)
};

// The most entries of a zip the updater lists: a download's zip holds a program and a few files.
constexpr std::size_t kMostZipEntries = 4096;

ZipListing listZip(std::span<const std::uint8_t> zip, std::size_t mostEntries);

// A file read out of a zip: its bytes, or why not.
struct ZipFileRead {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string refusal;   // "NAME: what is wrong"
    bool damaged = false;  // the archive is damaged (a file over the bound is not)
};

// The file `name` (as listZip names it) of the zip `zip`, when it holds at most `most` bytes: one
// larger is refused once `most` + 1 bytes are read, never taken cut short.
ZipFileRead readZipFile(std::span<const std::uint8_t> zip, const std::string& name,
                        std::size_t most);

}  // namespace halvenmark::catalogue
