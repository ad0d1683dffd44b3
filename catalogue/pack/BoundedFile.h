#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace halvenmark::catalogue {

// The most bytes the updater reads of a file it is given to take firmware from: a firmware pack's
// zip, or the maker's updater program (a few MiB), or a zip that holds it.
constexpr std::size_t kLargestFirmwareSourceBytes = 64 * 1024 * 1024;

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    std::string refusal;  // why the file was not read, when it was not
};

// The whole of the file at `path`, read once, when it holds at most `most` bytes; a larger one is
// refused once `most` + 1 bytes have been read, whatever its size claims.
FileBytes readWholeFile(const std::filesystem::path& path, std::size_t most);

}  // namespace halvenmark::catalogue
