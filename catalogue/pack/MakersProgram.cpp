#include "catalogue/pack/MakersProgram.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "catalogue/DeviceCatalogue.h"
#include "catalogue/LittleEndian.h"
#include "catalogue/Sha256.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/pack/PeResources.h"
#include "protocol/Messages.h"

namespace halvenmark::catalogue {

namespace {

constexpr std::string_view kImageType = "JPG";
constexpr std::string_view kProgramExtension = ".exe";
constexpr const char* kUnknownVersion = "unknown";
constexpr const char* kCompressedWithUpx =
    "compressed with the executable packer UPX, which hides its resources: unpack it with "
    "upx -d, then give the updater the unpacked program";
// The most copies of one image or picture the reader takes (one per language): a program carries
// one or two; thousands are made to slow the reader down.
constexpr std::size_t kMostCopies = 32;
// The most ids a refusal lists of the images a program holds.
constexpr std::size_t kMostIdsNamed = 8;

// A bitmap resource is a DIB: its information header, a colour table, the pixels. A picture
// file puts the 14-byte file header before it, which says where the pixels begin.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoSizeAt = 0;
constexpr std::size_t kBitCountAt = 14;
constexpr std::size_t kCompressionAt = 16;
constexpr std::size_t kColoursUsedAt = 32;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kBitFields = 3;
constexpr std::size_t kBitFieldMasksBytes = 12;

std::vector<std::uint8_t> pictureFile(std::span<const std::uint8_t> dib) {
    std::size_t pixelsAt = kFileHeaderBytes;
    if (dib.size() >= kInfoHeaderBytes) {
        const std::uint32_t infoBytes = le32(dib, kInfoSizeAt);
        const std::uint16_t bits = le16(dib, kBitCountAt);
        std::uint64_t colours = le32(dib, kColoursUsedAt);
        if (colours == 0 && bits <= 8)
            colours = std::uint64_t{1} << bits;
        pixelsAt += infoBytes + 4 * colours;
        if (infoBytes == kInfoHeaderBytes && le32(dib, kCompressionAt) == kBitFields)
            pixelsAt += kBitFieldMasksBytes;
    }
    const auto put32 = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    std::vector<std::uint8_t> file(kFileHeaderBytes + dib.size());
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, file.size());
    put32(file, 10, pixelsAt);
    std::copy(dib.begin(), dib.end(), file.begin() + kFileHeaderBytes);
    return file;
}

// The copies of one resource in the program's languages: one for each place in the file, however
// many languages point at it.
struct Copies {
    std::vector<std::span<const std::uint8_t>> bytes;
    std::vector<std::uint16_t> languages;

    void add(std::span<const std::uint8_t> copy, std::uint16_t language) {
        const bool known = std::any_of(bytes.begin(), bytes.end(), [&](const auto& other) {
            return other.data() == copy.data() && other.size() == copy.size();
        });
        if (!known && bytes.size() <= kMostCopies) {
            bytes.push_back(copy);
            languages.push_back(language);
        }
    }
};

// The size a resource of the store's `slot` holds in a program: a picture without its file header.
std::size_t resourceBytes(const StoreSlot& slot) {
    return slot.type == ResourceType::Jpg ? slot.bytes : slot.bytes - kFileHeaderBytes;
}

// Why a program's resource cannot fill the store's place: the line that names it, and the same
// in its owner's words when it is a matter of the program's edition (empty when it is not).
struct Problem {
    std::string line;
    std::string plain;
};

std::string editionOf(const StoreSlot& slot) {
    return std::string(slot.type == ResourceType::Jpg ? text::kEditionImage
                                                      : text::kEditionPicture) +
           std::to_string(slot.id);
}

// A resource of the store's `slot` whose size or form is not the store's.
std::string otherFormOf(const StoreSlot& slot, std::size_t bytes) {
    if (slot.type == ResourceType::Bitmap) {
        return editionOf(slot) + std::string(text::kEditionPictureForm);
    }
    return editionOf(slot) + std::string(text::kEditionHolds) + std::to_string(bytes) +
           std::string(text::kEditionBytesWhere) + std::to_string(slot.bytes);
}

// Why the copies of the store's `slot` cannot fill it, checked from the cheapest look on: how many
// there are, their sizes, then their bytes; none when they agree.
std::optional<Problem> copiesProblem(const StoreSlot& slot, const Copies& copies) {
    if (copies.bytes.size() > kMostCopies) {
        return Problem{"held in more than " + std::to_string(kMostCopies) +
                           " different copies (languages), more than any program carries",
                       ""};
    }
    for (const auto& copy : copies.bytes) {
        if (copy.size() != resourceBytes(slot)) {
            const std::size_t bytes = copy.size() + slot.bytes - resourceBytes(slot);
            return Problem{
                std::to_string(bytes) + " bytes, the store's is " + std::to_string(slot.bytes),
                otherFormOf(slot, bytes)};
        }
    }
    for (std::size_t i = 1; i < copies.bytes.size(); ++i) {
        if (!std::ranges::equal(copies.bytes[i], copies.bytes.front())) {
            return Problem{"its languages " + std::to_string(copies.languages.front()) + " and " +
                               std::to_string(copies.languages[i]) + " hold different bytes",
                           editionOf(slot) + std::string(text::kEditionLanguagesDiffer)};
        }
    }
    return std::nullopt;
}

// Whether an image of id `id` is the firmware of a device of the catalogue.
bool isDeviceImage(int id) {
    const auto rows = catalogue::entries();
    return std::any_of(rows.begin(), rows.end(),
                       [id](const DeviceTypeEntry& row) { return row.imageId == id; });
}

// "1, 2, 900" of the ids of a program's images, at most a few of them named.
std::string idsNamed(const std::map<int, Copies>& images) {
    std::string ids;
    std::size_t named = 0;
    for (const auto& [id, copies] : images) {
        if (named++ == kMostIdsNamed) {
            return ids + " and " + std::to_string(images.size() - kMostIdsNamed) + " more";
        }
        ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    }
    return ids;
}

std::string resourceName(ResourceType type, int id) {
    return std::string(typeName(type)) + " " + std::to_string(id);
}

// Text fit for a manifest's first line: no line ends or other control characters.
std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, ' ');
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::string packVersion(const ProgramVersion& version) {
    if (version.fileVersion) {
        const auto& v = *version.fileVersion;
        return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
               "." + std::to_string(v[3]);
    }
    std::string text = oneLine(version.fileVersionText);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text.empty() ? kUnknownVersion : text;
}

}  // namespace

bool isProgramName(std::string_view name) {
    if (name.size() <= kProgramExtension.size()) {
        return false;
    }
    std::string extension(name.substr(name.size() - kProgramExtension.size()));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == kProgramExtension;
}

namespace {

// The pack in the program whose resources are `tree`.
PackOpening packFromResources(const std::filesystem::path& location, const std::string& fileName,
                              std::span<const std::uint8_t> program, const PeResources& tree) {
    if (!tree.refusal.empty()) {
        return {std::nullopt, fileName + ": " + tree.refusal, tree.damaged};
    }
    std::map<int, Copies> images;
    std::map<int, Copies> pictures;
    std::span<const std::uint8_t> versionBytes;
    bool anyImage = false;
    for (const PeResource& resource : tree.resources) {
        std::map<int, Copies>* kind = nullptr;
        if (keyIsNamed(resource.type, kImageType)) {
            anyImage = true;
            kind = &images;
        } else if (resource.type.id == kPeBitmapType) {
            kind = &pictures;
        } else if (resource.type.id == kPeVersionType && versionBytes.empty()) {
            versionBytes = resource.bytes;
        }
        // Only numbered resources: the store's ids are numbers.
        if (kind != nullptr && resource.name.id) {
            (*kind)[*resource.name.id].add(resource.bytes, resource.language);
        }
    }
    if (!anyImage) {
        return {std::nullopt, fileName +
                                  ": holds no firmware images (it has no \"JPG\" resources): it is "
                                  "not the maker's updater"};
    }

    // From here on it is the maker's program; what refuses it is said with its version.
    const ProgramVersion version = readProgramVersion(versionBytes);
    const std::string fileVersion = versionAsPeopleRead(oneLine(version.fileVersionText));
    const auto refuse = [&](const std::string& line, const std::string& plain) {
        PackOpening refused{std::nullopt, fileName + ": " + line};
        if (!plain.empty()) {
            refused.unknownEdition =
                UnknownEdition{fileVersion.empty() ? packVersion(version) : fileVersion, plain};
        }
        return refused;
    };
    FirmwarePack pack;
    pack.location = location;
    for (const StoreSlot& slot : kStoreLayout) {
        const std::map<int, Copies>& kind = slot.type == ResourceType::Jpg ? images : pictures;
        const auto found = kind.find(slot.id);
        if (found == kind.end()) {
            continue;
        }
        const Copies& copies = found->second;
        const std::string name = resourceName(slot.type, slot.id);
        // Nothing is compared or copied before the sizes are known to be the store's.
        if (const auto problem = copiesProblem(slot, copies)) {
            return refuse(name + ": " + problem->line, problem->plain);
        }
        std::vector<std::uint8_t> bytes =
            slot.type == ResourceType::Jpg ? std::vector<std::uint8_t>(copies.bytes.front().begin(),
                                                                       copies.bytes.front().end())
                                           : pictureFile(copies.bytes.front());
        if (const std::string problem = slotProblem(slot.type, slot.id, bytes); !problem.empty()) {
            return refuse(name + ": " + problem, otherFormOf(slot, bytes.size()));
        }
        std::string hash = sha256Hex(bytes);
        pack.files.push_back({slot.type, slot.id, std::move(bytes), std::move(hash)});
    }
    // Pictures and auxiliary images alone flash no device.
    if (std::none_of(pack.files.begin(), pack.files.end(), [](const PackFile& file) {
            return file.type == ResourceType::Jpg && isDeviceImage(file.id);
        })) {
        const std::string ids =
            images.empty() ? std::string("named, not numbered") : idsNamed(images);
        return refuse(
            "holds no firmware images of the updater's devices (its \"JPG\" resources are " + ids +
                ")",
            std::string(text::kEditionNoDeviceImages) +
                (images.empty() ? std::string()
                                : std::string(text::kEditionNumbered) + ids +
                                      std::string(text::kEditionNumberedEnd)));
    }

    const std::string product = oneLine(version.productName);
    pack.name = product.empty() ? utf8Of(pathFromUtf8(fileName).stem()) : product;
    pack.version = packVersion(version);
    pack.source = PackSource{oneLine(fileName), sha256Hex(program),
                             fileVersion.empty() ? pack.version : fileVersion};
    return {std::move(pack), ""};
}

}  // namespace

PackOpening packFromProgram(const std::filesystem::path& location, const std::string& fileName,
                            std::span<const std::uint8_t> program) {
    const PeResources tree = readPeResources(program);
    PackOpening opening = packFromResources(location, fileName, program, tree);
    // A packed program's resources lie mostly in its packed data, where they cannot be read: what
    // refuses it is the packing, not damage.
    if (!opening.pack && tree.compressedWithUpx) {
        opening = {std::nullopt, fileName + ": " + kCompressedWithUpx};
        opening.compressed = true;
    }
    return opening;
}

}  // namespace halvenmark::catalogue
