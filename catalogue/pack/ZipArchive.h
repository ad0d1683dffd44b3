#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A zip archive read entry by entry, in the order the archive lists them, never more of an
// entry's content than asked for: what the firmware pack reader walks. The archive is bytes in
// memory, read from its file once, so that a file that changes meanwhile (a download still
// running) cannot give two passes two different archives. Two readers stand behind it:
// libarchive's where the system has it (Linux), and one of the program's own over zlib (Windows,
// where Debian has no libarchive for MinGW-w64).
namespace halvenmark::catalogue {

enum class ZipEntryKind { File, Folder, Link, Other };

struct ZipEntry {
    std::string name;  // as the archive names it
    ZipEntryKind kind = ZipEntryKind::Other;
};

class ZipArchive {
  public:
    virtual ~ZipArchive() = default;

    // The next entry. False at the end of the archive, or when it cannot be read further:
    // then `error` says why (and is empty at the end).
    virtual bool next(ZipEntry& entry) = 0;

    // The content of the entry `next` gave last, at most `most` bytes of it. False when it
    // cannot be read; then `error` says why.
    virtual bool read(std::vector<std::uint8_t>& bytes, std::size_t most) = 0;

    virtual std::string error() const = 0;
};

// The zip archive `bytes` through the build's reader; nullptr, with the reason in `error`, when it
// is no zip that reader can read. The reader reads `bytes`, which must outlive it.
std::unique_ptr<ZipArchive> openZipArchive(std::span<const std::uint8_t> bytes, std::string& error);

// The two readers by name, for the build's choice and for the tests that hold them to each other.
std::unique_ptr<ZipArchive> openZipWithLibarchive(std::span<const std::uint8_t> bytes,
                                                  std::string& error);
std::unique_ptr<ZipArchive> openZipWithZlib(std::span<const std::uint8_t> bytes,
                                            std::string& error);

}  // namespace halvenmark::catalogue
