#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/pack/FirmwarePack.h"

// Zip archives written with libarchive, where the system has it: firmware packs for the resource
// tool, and any archive a test needs.
namespace halvenmark::catalogue {

// One entry of a zip archive to write: a file with its bytes, or a symbolic link to
// `linkTarget`.
struct ZipEntryToWrite {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string linkTarget;
};

// Writes the entries, in their order, as a zip archive; false with the reason in `error`.
bool writeZip(const std::filesystem::path& zip, const std::vector<ZipEntryToWrite>& entries,
              std::string& error);

// The pack as a zip of its files: manifest.txt, then jpg/ID.bin and pictures/ID.bmp.
bool writePackZip(const FirmwarePack& pack, const std::filesystem::path& zip, std::string& error);

}  // namespace halvenmark::catalogue
