/*
 * Opens what the user gives as a firmware source and turns it into a checked FirmwarePack or a
 * refusal. A folder or a zip of a pack goes through the pack reader under packLimits, whose
 * entryLimit caps each entry at its store slot's size. A Windows program, alone or in a zip, goes
 * to packFromProgram. For a pack, readManifest parses the title, the from-program lines and the
 * resource lines against the store layout. checkFiles then matches each listed file's size and
 * SHA-256 and refuses unlisted ones, and packManifestText writes a pack's manifest back in the
 * form readManifest reads.
 */
#include "catalogue/pack/FirmwarePack.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <sstream>
#include <system_error>

#include "catalogue/BitmapFormat.h"
#include "catalogue/Sha256.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/StoreManifest.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/pack/BoundedFile.h"
#include "catalogue/pack/MakersProgram.h"
#include "catalogue/pack/PackReader.h"
#include "catalogue/pack/PeResources.h"

namespace halvenmark::catalogue {

namespace fs = std::filesystem;

namespace {

// 64 KiB for the manifest; it also adds to the total bound in packLimits.
constexpr std::size_t kManifestLimit = 64 * 1024;
constexpr std::string_view kPackWord = "pack";
// The only folder entries a pack may hold, each with a limit of 0 bytes.
constexpr const char* kFolders[] = {"jpg/", "pictures/"};

// The pack's files by name: the manifest, and a slot of the store for each resource file.
struct NamedSlot {
    // Null when the path is refused, and why then gives the reason.
    const StoreSlot* slot = nullptr;
    std::string why;
};

// Maps a pack path to its store slot: "jpg/12.bin" gives the stem "12", which is parsed as a
// decimal id no larger than kLargestResourceId and looked up as a Jpg slot. The size test refuses
// an empty stem such as "pictures/.bmp".
NamedSlot slotNamed(std::string_view path) {
    for (const ResourceType type : {ResourceType::Jpg, ResourceType::Bitmap}) {
        const std::string folder = type == ResourceType::Jpg ? "jpg/" : "pictures/";
        const std::string suffix = type == ResourceType::Jpg ? ".bin" : ".bmp";
        if (path.rfind(folder, 0) != 0 || path.size() <= folder.size() + suffix.size() ||
            path.substr(path.size() - suffix.size()) != suffix) {
            continue;
        }
        const std::string_view stem =
            path.substr(folder.size(), path.size() - folder.size() - suffix.size());
        const auto id = parseDecimal(stem, kLargestResourceId);
        if (!id) {
            return {nullptr, std::string("'").append(stem) +
                                 "' is not a resource id (a decimal number "
                                 "without leading zeros)"};
        }
        // An id can be well formed and still have no slot in the store's layout.
        const StoreSlot* slot = storeSlot(type, static_cast<int>(*id));
        if (slot == nullptr) {
            return {nullptr, std::string("the store has no ") + typeName(type) + " resource " +
                                 std::to_string(*id)};
        }
        return {slot, ""};
    }
    return {nullptr, "not a file of a firmware pack (manifest.txt, jpg/ID.bin, pictures/ID.bmp)"};
}

// The byte bound the pack reader applies to one entry, or nullopt with the reason. The manifest
// gets kManifestLimit, the two known folders get 0, a resource file gets exactly its slot's size,
// and anything else is refused.
std::optional<std::size_t> entryLimit(std::string_view path, std::string& why) {
    if (path == kPackManifestName) {
        return kManifestLimit;
    }
    if (!path.empty() && path.back() == '/') {
        // Matched whole, so a nested folder such as "jpg/old/" is refused.
        if (std::find(std::begin(kFolders), std::end(kFolders), path) != std::end(kFolders))
            return 0;
        why = "not a folder of a firmware pack (jpg/, pictures/)";
        return std::nullopt;
    }
    const NamedSlot named = slotNamed(path);
    if (named.slot == nullptr) {
        why = named.why;
        return std::nullopt;
    }
    return named.slot->bytes;
}

// What the manifest says: the pack's name and version, and its lines.
struct PackManifest {
    std::string name;
    std::string version;
    // Left empty unless the manifest has a from-program line.
    std::optional<PackSource> source;
    std::vector<ManifestLine> lines;
};

// The lines that say which of the maker's programs a pack was taken from: a word, one space, the
// rest of the line.
constexpr std::string_view kFromProgram = "from-program ";
constexpr std::string_view kFromProgramSha256 = "from-program-sha256 ";
constexpr std::string_view kFromProgramVersion = "from-program-version ";

}  // namespace

std::string versionAsPeopleRead(std::string_view fileVersion) {
    std::string dotted;
    bool digitLast = false;
    for (const char c : fileVersion) {
        if (c >= '0' && c <= '9') {
            dotted += c;
            digitLast = true;
        } else if ((c == ',' || c == '.') && digitLast) {
            dotted += '.';
            digitLast = false;
        } else if (c != ' ') {
            return std::string(fileVersion);
        }
    }
    return digitLast ? dotted : std::string(fileVersion);
}

namespace {

bool readSourceLine(std::string_view line, PackManifest& manifest) {
    // Each word ends in its space, so "from-program " never matches a "from-program-sha256 " or
    // "from-program-version " line.
    for (const std::string_view word : {kFromProgram, kFromProgramSha256, kFromProgramVersion}) {
        if (line.rfind(word, 0) != 0)
            continue;
        std::string value(line.substr(word.size()));
        // Drops the carriage return that a CRLF manifest leaves after getline.
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        // The first such line creates the source; later ones fill its other fields, and a repeated
        // line overwrites.
        PackSource& source = manifest.source ? *manifest.source : manifest.source.emplace();
        // A pack installed by an earlier updater keeps the version as the program wrote it.
        (word == kFromProgram         ? source.program
         : word == kFromProgramSha256 ? source.sha256
                                      : source.fileVersion) =
            word == kFromProgramVersion ? versionAsPeopleRead(value) : std::move(value);
        return true;
    }
    return false;
}

std::string where(int lineNumber) {
    return std::string(kPackManifestName) + ":" + std::to_string(lineNumber);
}

// Splits on any whitespace: "pack  My Pack 1.2" gives the name "My Pack" and the version "1.2".
// Runs of spaces in the name become one, and fewer than three words, or a first word other than
// pack, is refused.
bool readTitle(std::string_view line, PackManifest& manifest) {
    std::istringstream words{std::string(line)};
    std::string word;
    std::vector<std::string> all;
    while (words >> word)
        all.push_back(word);
    if (all.size() < 3 || all.front() != kPackWord) {
        return false;
    }
    manifest.version = all.back();
    for (std::size_t i = 1; i + 1 < all.size(); ++i)
        manifest.name.append(i > 1 ? " " : "").append(all[i]);
    return true;
}

std::optional<PackManifest> readManifest(const std::vector<std::uint8_t>& bytes,
                                         std::string& refusal) {
    PackManifest manifest;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (number == 1) {
            if (!readTitle(raw, manifest)) {
                refusal = where(1) + ": the first line names the pack: pack NAME VERSION";
                return std::nullopt;
            }
            continue;
        }
        if (isCommentLine(raw) || readSourceLine(raw, manifest)) {
            continue;
        }
        std::string reason;
        const auto line = parseManifestLine(raw, reason);
        if (!line) {
            refusal = where(number) + ": cannot read '" + raw + "': " + reason;
            return std::nullopt;
        }
        const std::string file = resourcePath(line->type, line->id);
        const StoreSlot* slot = storeSlot(line->type, line->id);
        if (slot == nullptr) {
            refusal = where(number) + ": the store has no " + typeName(line->type) + " resource " +
                      std::to_string(line->id);
        } else if (line->origin != ResourceOrigin::Product) {
            refusal = where(number) + ": " + file + " is marked " + originName(line->origin) +
                      ": a pack carries the product's images only";
        } else if (line->bytes != slot->bytes) {
            refusal = where(number) + ": " + file + " is listed at " + std::to_string(line->bytes) +
                      " bytes; the store's size for it is " + std::to_string(slot->bytes);
        } else if (std::any_of(manifest.lines.begin(), manifest.lines.end(),
                               [&](const ManifestLine& other) {
                                   return other.type == line->type && other.id == line->id;
                               })) {
            refusal = where(number) + ": " + file + " is listed twice";
        }
        // Any branch above sets refusal, and this single check returns for all of them.
        if (!refusal.empty()) {
            return std::nullopt;
        }
        manifest.lines.push_back(*line);
    }
    // No line was read at all: the file is empty.
    if (number == 0) {
        refusal = std::string(kPackManifestName) +
                  ": empty: its first line names the pack: pack NAME VERSION";
        return std::nullopt;
    }
    // A title alone is refused too.
    if (manifest.lines.empty()) {
        refusal = std::string(kPackManifestName) + ": lists no file";
        return std::nullopt;
    }
    return manifest;
}

// The files against the manifest: each listed one there with its size and hash (and a picture
// in the form the window shows), none unlisted. A file missing, short, long or changed makes a
// damaged pack.
std::string checkFiles(const PackManifest& manifest, std::vector<PackEntry>& entries,
                       std::vector<PackFile>& files, bool& damaged) {
    // Marks the refusal as damage; a bad picture and an unlisted file are refused without it.
    const auto damage = [&damaged](std::string refusal) {
        damaged = true;
        return refusal;
    };
    for (const ManifestLine& line : manifest.lines) {
        const std::string path = resourcePath(line.type, line.id);
        // Matched by the path that the manifest line's type and id make.
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const PackEntry& e) { return e.path == path; });
        if (entry == entries.end()) {
            return damage(path + ": listed in the manifest, but missing");
        }
        if (entry->bytes.size() != line.bytes) {
            return damage(path + ": " + std::to_string(entry->bytes.size()) + " bytes, expected " +
                          std::to_string(line.bytes));
        }
        const std::string hash = sha256Hex(entry->bytes);
        if (hash != line.sha256) {
            return damage(path + ": SHA-256 " + hash + ", expected " + line.sha256);
        }
        if (line.type == ResourceType::Bitmap) {
            if (const auto problem = pictureProblem(entry->bytes))
                return path + ": " + *problem;
        }
        // Moves the entry's bytes into the pack; after this only the entries' paths are read.
        files.push_back({line.type, line.id, std::move(entry->bytes), hash});
    }
    // Each remaining entry must be a listed file or the manifest itself.
    for (const PackEntry& entry : entries) {
        const bool listed = std::any_of(files.begin(), files.end(), [&](const PackFile& file) {
            return resourcePath(file.type, file.id) == entry.path;
        });
        if (!listed && entry.path != kPackManifestName) {
            return entry.path + ": not listed in the manifest";
        }
    }
    return "";
}

// A reader's own refusal passes through with its damaged flag; otherwise the manifest is checked
// first, then the files.
PackOpening packFromEntries(const fs::path& location, PackContents contents) {
    if (!contents.refusal.empty()) {
        return {std::nullopt, contents.refusal, contents.damaged};
    }
    const auto manifestEntry =
        std::find_if(contents.entries.begin(), contents.entries.end(),
                     [](const PackEntry& e) { return e.path == kPackManifestName; });
    if (manifestEntry == contents.entries.end()) {
        return {std::nullopt,
                std::string(kPackManifestName) + ": missing: a pack holds its manifest at its top"};
    }
    std::string refusal;
    auto manifest = readManifest(manifestEntry->bytes, refusal);
    if (!manifest) {
        return {std::nullopt, refusal};
    }
    // Files are left empty here and filled by checkFiles.
    FirmwarePack pack{location, manifest->name, manifest->version, {}, manifest->source};
    bool damaged = false;
    refusal = checkFiles(*manifest, contents.entries, pack.files, damaged);
    if (!refusal.empty()) {
        return {std::nullopt, refusal, damaged};
    }
    return {std::move(pack), ""};
}

// Bounds for the reader: entryLimit per entry, the whole store's bytes plus the manifest's in all,
// and as many entries as the store has slots plus the two folders and the manifest.
PackLimits packLimits() {
    return {entryLimit, storeTotalBytes() + kManifestLimit,
            std::size(kStoreLayout) + std::size(kFolders) + 1};
}

// The most programs of a zip the updater reads to find the maker's: a download holds it, perhaps
// beside a driver's setup and a copy for the other Windows.
constexpr std::size_t kMostProgramsInAZip = 8;

std::string baseName(const std::string& path) {
    // With no slash, npos + 1 is 0 and the whole name comes back; "a/b.exe" gives "b.exe".
    return path.substr(path.rfind('/') + 1);
}

std::string namesOf(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Whether two packs hold the same images and pictures, byte for byte.
bool sameFiles(const FirmwarePack& one, const FirmwarePack& other) {
    // Compares in order by type, id and hash; different counts give false.
    return std::ranges::equal(one.files, other.files, [](const PackFile& a, const PackFile& b) {
        return a.type == b.type && a.id == b.id && a.sha256 == b.sha256;
    });
}

// A zip holds a pack, or the maker's program and no pack manifest: of the programs in it, the one
// that carries the images is taken (several that carry the same images are one).
PackOpening openFirmwareZip(const fs::path& location, std::span<const std::uint8_t> zip) {
    const std::string shown = utf8Of(location.filename());
    const ZipListing listing = listZip(zip, kMostZipEntries);
    // A listing that fails is counted as damage.
    if (!listing.refusal.empty()) {
        return {std::nullopt, shown + ": " + listing.refusal, true};
    }
    std::vector<std::string> programs;
    bool manifest = false;
    for (const ZipListing::Entry& entry : listing.entries) {
        const std::string name = baseName(entry.name);
        // A manifest anywhere in the zip, under any folder, makes it a pack; so does a zip with no
        // program in it.
        manifest = manifest || name == kPackManifestName;
        if (entry.kind == ZipEntryKind::File && isProgramName(name))
            programs.push_back(entry.name);
    }
    if (manifest || programs.empty()) {
        return packFromEntries(location, readPackZip(shown, zip, packLimits()));
    }
    // With more than eight programs, the zip is refused before any of them is read.
    if (programs.size() > kMostProgramsInAZip) {
        return {std::nullopt, shown + ": holds " + std::to_string(programs.size()) +
                                  " programs, more than the " +
                                  std::to_string(kMostProgramsInAZip) +
                                  " the updater looks through: give it the maker's updater "
                                  "program itself"};
    }
    // Every program is read to what is left of one bound: together they are read no further than
    // one program alone would be.
    std::size_t left = kLargestFirmwareSourceBytes;
    std::vector<std::string> carriers;
    std::optional<PackOpening> taken;
    std::optional<PackOpening> firstRefusal;
    for (const std::string& name : programs) {
        const ZipFileRead program = readZipFile(zip, name, left);
        // No bytes and no damage means the bound was reached; once an earlier program has used
        // part of it, the refusal blames the programs together.
        if (!program.bytes && !program.damaged && left < kLargestFirmwareSourceBytes) {
            return {std::nullopt, shown + ": its programs together hold more than the " +
                                      std::to_string(kLargestFirmwareSourceBytes) +
                                      " bytes the updater reads"};
        }
        if (!program.bytes) {
            return {std::nullopt, shown + ": " + program.refusal, program.damaged};
        }
        // Example: a 5 MiB program leaves 59 MiB for the next one.
        left -= program.bytes->size();
        PackOpening opening = packFromProgram(location, baseName(name), *program.bytes);
        if (!opening.pack) {
            // The maker's program of another edition, or one packed, says more than the others.
            const bool telling = opening.unknownEdition || opening.compressed || opening.damaged;
            // The first refusal is kept, but a telling refusal replaces a plain one, and only
            // once: later ones never displace a telling refusal.
            if (!firstRefusal || (telling && !firstRefusal->unknownEdition &&
                                  !firstRefusal->compressed && !firstRefusal->damaged)) {
                firstRefusal = std::move(opening);
            }
            continue;
        }
        carriers.push_back(name);
        // Programs that carry the same images count as one, and the first of them is the pack
        // taken.
        if (taken && !sameFiles(*taken->pack, *opening.pack)) {
            return {std::nullopt, shown + ": holds " + std::to_string(carriers.size()) +
                                      " programs that carry firmware images, and their images "
                                      "differ (" +
                                      namesOf(carriers) +
                                      "): give the updater the one you mean, by itself"};
        }
        if (!taken) {
            taken = std::move(opening);
        }
    }
    if (taken) {
        return std::move(*taken);
    }
    // firstRefusal is set here, since programs is not empty and none was taken. A lone program's
    // refusal, or a telling one, is returned as it is.
    if (programs.size() == 1 || firstRefusal->unknownEdition || firstRefusal->compressed ||
        firstRefusal->damaged) {
        return std::move(*firstRefusal);
    }
    return {std::nullopt, shown + ": holds " + std::to_string(programs.size()) + " programs (" +
                              namesOf(programs) +
                              "), and none of them carries the maker's firmware images"};
}

}  // namespace

// Linear search; null when the pack has no such file.
const PackFile* FirmwarePack::find(ResourceType type, int id) const {
    for (const PackFile& file : files) {
        if (file.type == type && file.id == id)
            return &file;
    }
    return nullptr;
}

// Empty when the bytes fit the slot. A picture's form is checked before its size, so a malformed
// picture reports that rather than its size.
std::string slotProblem(ResourceType type, int id, std::span<const std::uint8_t> bytes) {
    const StoreSlot* slot = storeSlot(type, id);
    if (slot == nullptr) {
        return std::string("the store has no ") + typeName(type) + " resource " +
               std::to_string(id);
    }
    if (type == ResourceType::Bitmap) {
        if (const auto problem = pictureProblem(bytes))
            return *problem;
    }
    if (bytes.size() != slot->bytes) {
        return std::to_string(bytes.size()) + " bytes, the store's is " +
               std::to_string(slot->bytes);
    }
    return "";
}

// Writes the title line in the form readTitle reads, then the given lines as they are.
std::string packManifest(const std::string& name, const std::string& version,
                         const std::string& lines) {
    return std::string(kPackWord) + " " + name + " " + version + "\n" + lines;
}

// The lines are made afresh from each file's bytes, all of product origin, with the from-program
// lines placed before them; readSourceLine reads those back in any order.
std::string packManifestText(const FirmwarePack& pack) {
    std::vector<ManifestLine> lines;
    for (const PackFile& file : pack.files) {
        lines.push_back(manifestLineFor(file.type, file.id, file.bytes, ResourceOrigin::Product));
    }
    std::string source;
    if (pack.source) {
        source.append(kFromProgram).append(pack.source->program + "\n");
        source.append(kFromProgramSha256).append(pack.source->sha256 + "\n");
        source.append(kFromProgramVersion).append(pack.source->fileVersion + "\n");
    }
    return packManifest(pack.name, pack.version, source + formatManifestLines(lines));
}

namespace {

PackOpening openPackOrProgram(const fs::path& location) {
    std::error_code error;
    // On an error the status is unknown, and exists() reports false for it, so the path is then
    // told as no such folder or file.
    const fs::file_status status = fs::status(location, error);
    if (fs::is_directory(status)) {
        return packFromEntries(location, readPackFolder(location, packLimits()));
    }
    const std::string shown = utf8Of(location.filename());
    if (!fs::is_regular_file(status)) {
        return {std::nullopt, utf8Of(location) + ": " +
                                  (fs::exists(status) ? "neither a folder nor a file"
                                                      : "no such folder or file")};
    }
    // Read once: whatever happens to the file meanwhile, every check sees the same bytes.
    const FileBytes file = readWholeFile(location, kLargestFirmwareSourceBytes);
    if (!file.refusal.empty()) {
        return {std::nullopt, shown + ": " + file.refusal};
    }
    // The zip signature is tried before the program one.
    if (looksLikeZip(file.bytes)) {
        return openFirmwareZip(location, file.bytes);
    }
    if (looksLikeWindowsProgram(file.bytes)) {
        return packFromProgram(location, shown, file.bytes);
    }
    return {std::nullopt, shown +
                              ": neither a firmware pack (a folder or a .zip) nor the "
                              "maker's updater program"};
}

}  // namespace

PackOpening openFirmwarePack(const fs::path& location) {
    // What a file can make the reader do is bounded; should memory run out all the same, the file
    // is refused and the window goes on.
    try {
        return openPackOrProgram(location);
    } catch (const std::exception& error) {
        return {std::nullopt, utf8Of(location.filename()) + ": cannot be read: " + error.what()};
    }
}

}  // namespace halvenmark::catalogue
