#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/ResourceStore.h"

// A firmware pack: the product's images (and pictures) supplied beside the program. It comes as a
// folder or a .zip of one holding manifest.txt and the files laid out as in the store (jpg/ID.bin,
// pictures/ID.bmp), or as the maker's own Windows updater program, which carries the images as
// its resources (or a .zip that holds that program). The manifest's first line names the pack
// ("pack NAME VERSION"); lines "from-program…" say which program a pack was taken from; every
// other line is a store manifest line of origin product. A pack is checked as a whole when it is
// opened, and refused whole when one check fails.
namespace halvenmark::catalogue {

struct PackFile {
    ResourceType type;
    int id;
    std::vector<std::uint8_t> bytes;  // as read and hashed: the very bytes decoded and written
    std::string sha256;
};

// The maker's program a pack's images were taken from.
struct PackSource {
    std::string program;      // its file name
    std::string sha256;       // of the whole file, to compare with what the maker published
    std::string fileVersion;  // its version resource's FileVersion, as people read it
};

// A program's FileVersion as people read it: numbers the program separates by commas
// ("3, 1, 0, 7", as resource scripts write them) joined by dots, as Windows shows them
// ("3.1.0.7"); any other text as it is.
std::string versionAsPeopleRead(std::string_view fileVersion);

struct FirmwarePack {
    std::filesystem::path location;
    std::string name;
    std::string version;
    std::vector<PackFile> files;  // in the manifest's order (a program's: JPG first, each by id)
    std::optional<PackSource> source;

    const PackFile* find(ResourceType type, int id) const;
};

// The maker's updater program, of an edition whose images the updater cannot use.
struct UnknownEdition {
    std::string version;  // its FileVersion, as Windows shows it to its owner
    std::string reason;   // why, in the owner's words: "its firmware image 105 holds …"
};

struct PackOpening {
    std::optional<FirmwarePack> pack;
    std::string refusal;  // one line naming the file and what is wrong, when refused
    // The refusal is of a file that was damaged or changed on its way (a download cut short, a
    // byte changed): fetching it again may mend it.
    bool damaged = false;
    // The refusal is of the maker's program of an edition the updater does not know.
    std::optional<UnknownEdition> unknownEdition = std::nullopt;
    // The refusal is of a program compressed with an executable packer (UPX): unpacked, it may
    // be read.
    bool compressed = false;
};

// Reads and checks the pack at `location` (a folder, a .zip, or a Windows program); no file of it
// is written anywhere, and each file is read once.
PackOpening openFirmwarePack(const std::filesystem::path& location);

// Why `bytes` cannot fill the store's place for resource `id` of `type` (its size is not the
// store's, or a picture is of another form), or "" when they can.
std::string slotProblem(ResourceType type, int id, std::span<const std::uint8_t> bytes);

// A pack's manifest, as written into a pack folder or zip: its first line, where it came from,
// then one line per file.
std::string packManifestText(const FirmwarePack& pack);
// The first line of a manifest, for a pack of `lines` (store manifest lines).
std::string packManifest(const std::string& name, const std::string& version,
                         const std::string& lines);

constexpr const char* kPackManifestName = "manifest.txt";

}  // namespace halvenmark::catalogue
