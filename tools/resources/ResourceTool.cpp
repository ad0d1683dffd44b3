// halvenmark-resources: the maintainers' tool for the resources the updater carries.
//
//   halvenmark-resources placeholders DIR
//       writes the placeholder set (firmware and auxiliary images, device pictures) and its
//       manifest under DIR
//   halvenmark-resources put DIR jpg|bitmap ID FILE [--raw [--size BYTES] [--seed N]]
//       puts the product's FILE into the store under DIR and records it in the manifest as
//       "product" with its hash; with --raw, FILE is a raw firmware image, stored encoded
//   halvenmark-resources encode RAW STORED [--seed N] [--size BYTES]
//       turns a raw firmware image into the stored form the updater decodes
//   halvenmark-resources pack DIR OUT.zip [--name NAME] [--version VERSION]
//       makes a firmware pack of the product's images of the store under DIR
//   halvenmark-resources pack --from PROGRAM OUT.zip [--name NAME] [--version VERSION]
//       makes a firmware pack of the images the maker's updater program PROGRAM carries
//   halvenmark-resources import PROGRAM DIR
//       puts every image and picture of the maker's updater program into the store under DIR
//   halvenmark-resources list
//       lists the store built into this program: type, id, size, origin, decoded version, hash
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/FirmwareFacts.h"
#include "catalogue/BitmapFormat.h"
#include "catalogue/ImageCodec.h"
#include "catalogue/Sha256.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/StoreManifest.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/VersionCodes.h"
#include "catalogue/pack/FirmwarePack.h"
#include "resources/EmbeddedResources.h"
#include "tools/resources/Placeholders.h"
#ifdef HALVENMARK_LIBARCHIVE
#include "catalogue/pack/PackZipWriter.h"
#endif

namespace fs = std::filesystem;
using namespace halvenmark;
using catalogue::ManifestLine;

namespace {

// Exit codes: 0 when done, 1 when a step fails, 2 for a wrong command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kManifestName = "manifest.txt";
constexpr const char* kDefaultPackName = "Halvenmark firmware";
// Seeds are parsed up to the largest 32-bit value, so the cast in encodeOptions keeps every
// accepted seed whole.
constexpr std::uint64_t kLargestSeed = 0xFFFFFFFF;

constexpr const char* kUsage =
    "usage: halvenmark-resources placeholders DIR\n"
    "       halvenmark-resources put DIR jpg|bitmap ID FILE [--raw [--size BYTES] [--seed N]]\n"
    "       halvenmark-resources encode RAW STORED [--seed N] [--size BYTES]\n"
    "       halvenmark-resources pack DIR OUT.zip [--name NAME] [--version VERSION]\n"
    "       halvenmark-resources pack --from PROGRAM OUT.zip [--name NAME] [--version VERSION]\n"
    "       halvenmark-resources import PROGRAM DIR\n"
    "       halvenmark-resources list\n"
    "Ids, sizes and seeds are decimal. See halvenmark-resources(1).\n";

int usage() {
    std::cerr << kUsage;
    return kExitUsage;
}

// Writes one prefixed line to stderr and returns 1, so a caller can report and exit in a single
// return.
int failure(const std::string& line) {
    std::cerr << "halvenmark-resources: " << line << '\n';
    return kExitFailure;
}

// Reads the whole file as bytes; a file that cannot be opened is reported here, so callers only
// return the failure code.
std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        failure("cannot read " + utf8Of(path));
        return std::nullopt;
    }
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

// Folders are created first, but only the stream's state decides success; a folder error only adds
// its message to the report when the write then fails.
bool writeFile(const fs::path& path, const std::string_view bytes) {
    std::error_code error;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        failure("cannot write " + utf8Of(path) + (error ? ": " + error.message() : ""));
    }
    return static_cast<bool>(out);
}

bool writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    return writeFile(path,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Writes each placeholder file and then the manifest, with one Placeholder line per file; the
// first failed write stops it, leaving the files already written and no new manifest.
int placeholders(const fs::path& dir) {
    std::vector<ManifestLine> manifest;
    for (const tools::PlaceholderFile& file : tools::makePlaceholders()) {
        if (!writeFile(dir / file.relativePath, file.bytes)) {
            return kExitFailure;
        }
        manifest.push_back(catalogue::manifestLineFor(file.type, file.id, file.bytes,
                                                      ResourceOrigin::Placeholder));
    }
    return writeFile(dir / kManifestName, catalogue::formatManifest(manifest)) ? 0 : kExitFailure;
}

// Options after the positional arguments: --seed N, --size BYTES and (for put) --raw.
struct EncodeOptions {
    bool raw = false;
    // Seed 1 is used when --seed is absent; an empty size leaves the size to the caller.
    std::uint32_t seed = 1;
    std::optional<std::size_t> size;
};

// Each --seed or --size consumes the argument after it; --raw takes no value and is known only
// when allowRaw is set. Any other word, a missing value or a number out of range gives nullopt.
std::optional<EncodeOptions> encodeOptions(const std::vector<std::string>& args, bool allowRaw) {
    EncodeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (allowRaw && args[i] == "--raw") {
            options.raw = true;
            continue;
        }
        const bool seed = args[i] == "--seed";
        // Seeds are limited to 32 bits and sizes to the whole store's byte count; an option given
        // as the last argument has no value, which is reported like a bad number.
        const auto value =
            i + 1 < args.size()
                ? catalogue::parseDecimal(args[i + 1],
                                          seed ? kLargestSeed : catalogue::storeTotalBytes())
                : std::nullopt;
        if ((!seed && args[i] != "--size") || !value) {
            std::cerr << "halvenmark-resources: " << args[i]
                      << (i + 1 < args.size() ? " " + args[i + 1] : "")
                      << ": not an option, or not a decimal number in range\n";
            return std::nullopt;
        }
        if (seed) {
            options.seed = static_cast<std::uint32_t>(*value);
        } else {
            options.size = static_cast<std::size_t>(*value);
        }
        // Skips the value just consumed.
        ++i;
    }
    return options;
}

int encode(const std::vector<std::string>& args) {
    // With fewer than two arguments no options are parsed and usage follows, which also keeps
    // args[0] and args[1] from being read.
    const auto options =
        args.size() >= 2 ? encodeOptions({args.begin() + 2, args.end()}, false) : std::nullopt;
    if (!options) {
        return usage();
    }
    const auto raw = readFile(args[0]);
    if (!raw) {
        return kExitFailure;
    }
    // The stored size the raw length needs; it becomes the output size unless --size asks for
    // more, and a smaller --size fails before anything is written.
    const std::size_t needed = codec::storedSize(raw->size());
    if (options->size && *options->size < needed) {
        return failure(args[0] + ": " + std::to_string(raw->size()) + " bytes need " +
                       std::to_string(needed) + " stored bytes, more than --size " +
                       std::to_string(*options->size));
    }
    return writeFile(args[1], codec::encode(*raw, options->seed, options->size.value_or(needed)))
               ? 0
               : kExitFailure;
}

// Why these bytes cannot fill the store's slot for this resource, or "".
std::string unfitFor(ResourceType type, int id, const std::vector<std::uint8_t>& bytes) {
    // A resource fits only a slot the layout has, at exactly that slot's size; bitmaps must also
    // pass pictureProblem.
    const catalogue::StoreSlot* slot = catalogue::storeSlot(type, id);
    if (slot == nullptr) {
        return std::string("the store has no ") + catalogue::typeName(type) + " resource " +
               std::to_string(id);
    }
    if (bytes.size() != slot->bytes) {
        return std::to_string(bytes.size()) + " bytes, but " + catalogue::resourcePath(type, id) +
               " holds exactly " + std::to_string(slot->bytes);
    }
    if (type == ResourceType::Bitmap) {
        if (const auto problem = catalogue::pictureProblem(bytes))
            return *problem;
    }
    return "";
}

// Reads and parses DIR's manifest; a missing file and a parse error are both reported here and
// give nullopt.
std::optional<std::vector<ManifestLine>> readManifest(const fs::path& dir) {
    const auto text = readFile(dir / kManifestName);
    if (!text) {
        return std::nullopt;
    }
    std::string error;
    auto manifest = catalogue::parseManifest({text->begin(), text->end()}, error);
    if (!manifest) {
        failure(utf8Of(dir / kManifestName) + ":" + error);
    }
    return manifest;
}

int put(const std::vector<std::string>& args) {
    // Positionals are args[0] dir, args[1] type, args[2] id and args[3] file. The id is parsed
    // only when all four exist; without them id, and so options, stay empty and usage follows.
    const auto id = args.size() >= 4
                        ? catalogue::parseDecimal(args[2], catalogue::kLargestResourceId)
                        : std::nullopt;
    if (args.size() >= 4 && !id) {
        std::cerr << "halvenmark-resources: '" << args[2] << "' is not a resource id (decimal)\n";
    }
    const auto options = id ? encodeOptions({args.begin() + 4, args.end()}, true) : std::nullopt;
    // Checked only once options exist, so args[1] is read only with at least four arguments. --raw
    // is refused for bitmaps, and --size is refused without --raw.
    if (!options || (args[1] != "jpg" && args[1] != "bitmap") ||
        (options->raw && args[1] != "jpg") || (!options->raw && options->size)) {
        return usage();
    }
    const fs::path dir = args[0];
    const ResourceType type = args[1] == "jpg" ? ResourceType::Jpg : ResourceType::Bitmap;
    const int resourceId = static_cast<int>(*id);
    const catalogue::StoreSlot* slot = catalogue::storeSlot(type, resourceId);
    if (slot == nullptr) {
        return failure(std::string("the store has no ") + catalogue::typeName(type) + " resource " +
                       args[2]);
    }
    const auto manifest = readManifest(dir);
    // The file is read only when the manifest was, so a missing or broken manifest stops put
    // before the store is touched.
    const auto file = manifest ? readFile(args[3]) : std::nullopt;
    if (!file) {
        return kExitFailure;
    }
    // A raw image must encode into the chosen stored size, by default the slot's byte count: a
    // slot of N bytes rejects raw data whose storedSize exceeds N.
    if (options->raw && codec::storedSize(file->size()) > options->size.value_or(slot->bytes)) {
        return failure(args[3] + ": a raw image of " + std::to_string(file->size()) +
                       " bytes does not fit the " +
                       std::to_string(options->size.value_or(slot->bytes)) + " stored bytes");
    }
    const std::vector<std::uint8_t> bytes =
        options->raw ? codec::encode(*file, options->seed, options->size.value_or(slot->bytes))
                     : *file;
    // Encoded or not, the bytes go through the same slot check that storePack applies later.
    if (const std::string unfit = unfitFor(type, resourceId, bytes); !unfit.empty()) {
        return failure(args[3] + ": " + unfit);
    }
    std::vector<ManifestLine> lines = *manifest;
    // The line records the bytes' hash with origin Product; storePack later compares the file
    // against it.
    catalogue::recordInManifest(
        lines, catalogue::manifestLineFor(type, resourceId, bytes, ResourceOrigin::Product));
    const std::string path = catalogue::resourcePath(type, resourceId);
    // The resource is written before the manifest; if the manifest write fails, the new file stays
    // in place beside the old manifest.
    if (!writeFile(dir / path, bytes) ||
        !writeFile(dir / kManifestName, catalogue::formatManifest(lines))) {
        return kExitFailure;
    }
    std::cout << path << ": " << bytes.size() << " bytes, recorded as the product's\n";
    return 0;
}

// Writes `pack` as the zip `zip`: beside its place first, moved there once whole and checked, so
// that there is never a half pack.
int writeCheckedZip(const catalogue::FirmwarePack& pack, const fs::path& zip) {
#ifdef HALVENMARK_LIBARCHIVE
    // out.zip is first written as out.zip.partial.zip beside it, so the final rename stays within
    // one folder.
    fs::path partial = zip;
    partial += ".partial.zip";
    std::string error;
    std::error_code moved;
    if (!catalogue::writePackZip(pack, partial, error)) {
        fs::remove(partial, moved);
        return failure("cannot write " + utf8Of(partial) + ": " + error);
    }
    // The written zip is reopened with the same opener programPack uses, and only a pack it
    // accepts is renamed into place.
    const catalogue::PackOpening check = catalogue::openFirmwarePack(partial);
    if (check.pack) {
        fs::rename(partial, zip, moved);
    }
    // On a refused pack or a failed rename the partial file is removed, and the report gives the
    // opener's refusal or the rename's error.
    if (!check.pack || moved) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return failure(utf8Of(zip) + ": " + (check.pack ? moved.message() : check.refusal));
    }
    std::cout << utf8Of(zip) << ": firmware pack \"" << pack.name << "\" " << pack.version << ", "
              << pack.files.size() << (pack.files.size() == 1 ? " file\n" : " files\n");
    return 0;
#else
    (void)pack;
    (void)zip;
    return failure("this build writes no zip archives (it was built without libarchive)");
#endif
}

// The product's images of the store under `dir`, as a pack (placeholders never go in).
std::optional<catalogue::FirmwarePack> storePack(const fs::path& dir) {
    // Only lines of origin Product go in; each file must still fit its slot and match the hash its
    // manifest line records.
    const auto manifest = readManifest(dir);
    if (!manifest) {
        return std::nullopt;
    }
    catalogue::FirmwarePack pack;
    for (const ManifestLine& line : *manifest) {
        if (line.origin != ResourceOrigin::Product) {
            continue;
        }
        const std::string path = catalogue::resourcePath(line.type, line.id);
        auto bytes = readFile(dir / path);
        if (!bytes) {
            return std::nullopt;
        }
        if (const std::string unfit = unfitFor(line.type, line.id, *bytes); !unfit.empty()) {
            failure(path + ": " + unfit);
            return std::nullopt;
        }
        if (sha256Hex(*bytes) != line.sha256) {
            failure(path + ": its SHA-256 is not the manifest's (halvenmark-resources put)");
            return std::nullopt;
        }
        pack.files.push_back({line.type, line.id, std::move(*bytes), line.sha256});
    }
    // A store that holds only placeholders yields no pack at all.
    if (pack.files.empty()) {
        failure(utf8Of(dir) +
                " holds no product images (a pack carries only the product's: "
                "halvenmark-resources put)");
        return std::nullopt;
    }
    return pack;
}

// The pack the maker's updater program carries, checked as the updater checks it.
std::optional<catalogue::FirmwarePack> programPack(const fs::path& program) {
    // openFirmwarePack accepts both a pack and the maker's program; only the program case has
    // source set, so a plain pack is refused here.
    catalogue::PackOpening opening = catalogue::openFirmwarePack(program);
    if (!opening.pack) {
        failure(opening.refusal);
        return std::nullopt;
    }
    if (!opening.pack->source) {
        failure(utf8Of(program) + " is a firmware pack, not the maker's updater program");
        return std::nullopt;
    }
    return std::move(opening.pack);
}

// pack DIR OUT.zip, or pack --from PROGRAM OUT.zip; then --name NAME and --version VERSION.
int pack(const std::vector<std::string>& args) {
    // With --from, the source is args[1] and the output args[2]; otherwise they are args[0] and
    // args[1]. positional - 2 and positional - 1 index them in both cases.
    const bool fromProgram = !args.empty() && args[0] == "--from";
    const std::size_t positional = fromProgram ? 3 : 2;
    if (args.size() < positional) {
        return usage();
    }
    std::optional<std::string> name;
    std::optional<std::string> version;
    // Options come as name and value pairs after the positionals; an unknown word, a missing or
    // empty value, or a version with a space or tab gives usage.
    for (std::size_t i = positional; i < args.size(); i += 2) {
        const bool known = args[i] == "--name" || args[i] == "--version";
        if (!known || i + 1 == args.size() || args[i + 1].empty() ||
            (args[i] == "--version" && args[i + 1].find_first_of(" \t") != std::string::npos)) {
            return usage();
        }
        (args[i] == "--name" ? name : version) = args[i + 1];
    }
    const fs::path source = pathFromUtf8(args[positional - 2]);
    auto made = fromProgram ? programPack(source) : storePack(source);
    if (!made) {
        return kExitFailure;
    }
    // A store pack gets the default name and the build's major.minor version, while a program pack
    // keeps the name and version it was opened with; --name and --version override either.
    if (!fromProgram) {
        made->name = kDefaultPackName;
        made->version = std::to_string(HALVENMARK_VERSION_MAJOR) + "." +
                        std::to_string(HALVENMARK_VERSION_MINOR);
    }
    made->name = name.value_or(made->name);
    made->version = version.value_or(made->version);
    return writeCheckedZip(*made, pathFromUtf8(args[positional - 1]));
}

// import PROGRAM DIR: every image and picture of the maker's program into the store under DIR,
// recorded in its manifest as the product's.
int import(const std::vector<std::string>& args) {
    // import takes exactly PROGRAM and DIR.
    if (args.size() != 2) {
        return usage();
    }
    const auto made = programPack(pathFromUtf8(args[0]));
    const fs::path dir = pathFromUtf8(args[1]);
    // The manifest is read only when the program opened, so either failure exits with 1 before
    // anything is written.
    auto manifest = made ? readManifest(dir) : std::nullopt;
    if (!manifest) {
        return kExitFailure;
    }
    // Each file is recorded and written in turn, and the manifest only after all of them, so a
    // failed write leaves the old manifest in place.
    for (const catalogue::PackFile& file : made->files) {
        catalogue::recordInManifest(
            *manifest,
            catalogue::manifestLineFor(file.type, file.id, file.bytes, ResourceOrigin::Product));
        if (!writeFile(dir / catalogue::resourcePath(file.type, file.id), file.bytes)) {
            return kExitFailure;
        }
    }
    if (!writeFile(dir / kManifestName, catalogue::formatManifest(*manifest))) {
        return kExitFailure;
    }
    std::cout << utf8Of(dir) << ": " << made->files.size() << " files of " << made->source->program
              << " (" << made->source->fileVersion << "), recorded as the product's\n";
    return 0;
}

int list() {
    std::printf("%-6s %5s %7s  %-11s  %-7s  %s\n", "type", "id", "bytes", "origin", "version",
                "sha256");
    // Entries without data are skipped. Only Jpg images get a decoded version, shown through
    // versionText; the others print "-".
    for (const resources::EmbeddedResource& resource : resources::embeddedResources()) {
        if (resource.data == nullptr) {
            continue;
        }
        const auto version = resource.type == ResourceType::Jpg
                                 ? imageVersion(resource.id, {resource.data, resource.size})
                                 : std::nullopt;
        std::printf("%-6s %5d %7zu  %-11s  %-7s  %s\n", catalogue::typeName(resource.type),
                    resource.id, resource.size, catalogue::originName(resource.origin),
                    version ? versionText(static_cast<std::uint8_t>(*version)).c_str() : "-",
                    resource.sha256);
    }
    return 0;
}

// placeholders and list check their argument count here; put, encode, pack and import check their
// own.
int dispatch(const std::string& command, const std::vector<std::string>& rest) {
    if (command == "placeholders" && rest.size() == 1) {
        return placeholders(rest[0]);
    }
    if (command == "put") {
        return put(rest);
    }
    if (command == "encode") {
        return encode(rest);
    }
    if (command == "pack") {
        return pack(rest);
    }
    if (command == "import") {
        return import(rest);
    }
    if (command == "list" && rest.empty()) {
        return list();
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    const std::string& command = args.front();
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    // Anything thrown by a command is reported as a single line and exits with 1.
    try {
        return dispatch(command, {args.begin() + 1, args.end()});
    } catch (const std::exception& error) {
        // A folder that cannot be made or read, memory that runs out: said, never an abort.
        return failure(error.what());
    }
}
