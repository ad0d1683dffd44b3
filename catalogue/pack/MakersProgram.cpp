#include "catalogue/pack/MakersProgram.h"

#include <algorithm>
#include <map>
#include <vector>

#include "catalogue/LittleEndian.h"
#include "catalogue/Sha256.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/pack/PeResources.h"

namespace halvenmark::catalogue {

namespace {

constexpr std::string_view kImageType = "JPG";
constexpr std::string_view kProgramExtension = ".exe";
constexpr const char* kUnknownVersion = "unknown";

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

// The copies of one resource in the program's languages.
struct Copies {
    std::vector<std::span<const std::uint8_t>> bytes;
    std::vector<std::uint16_t> languages;
};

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

PackOpening packFromProgram(const std::filesystem::path& location, const std::string& fileName,
                            std::span<const std::uint8_t> program) {
    const PeResources tree = readPeResources(program);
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
            Copies& copies = (*kind)[*resource.name.id];
            copies.bytes.push_back(resource.bytes);
            copies.languages.push_back(resource.language);
        }
    }
    if (!anyImage) {
        return {std::nullopt, fileName +
                                  ": holds no firmware images (it has no \"JPG\" resources): it is "
                                  "not the maker's updater"};
    }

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
        for (std::size_t i = 1; i < copies.bytes.size(); ++i) {
            if (!std::ranges::equal(copies.bytes[i], copies.bytes.front())) {
                return {std::nullopt, fileName + ": " + name + ": its languages " +
                                          std::to_string(copies.languages.front()) + " and " +
                                          std::to_string(copies.languages[i]) +
                                          " hold different bytes"};
            }
        }
        std::vector<std::uint8_t> bytes =
            slot.type == ResourceType::Jpg ? std::vector<std::uint8_t>(copies.bytes.front().begin(),
                                                                       copies.bytes.front().end())
                                           : pictureFile(copies.bytes.front());
        if (const std::string problem = slotProblem(slot.type, slot.id, bytes); !problem.empty()) {
            return {std::nullopt, fileName + ": " + name + ": " + problem};
        }
        std::string hash = sha256Hex(bytes);
        pack.files.push_back({slot.type, slot.id, std::move(bytes), std::move(hash)});
    }
    if (std::none_of(pack.files.begin(), pack.files.end(),
                     [](const PackFile& file) { return file.type == ResourceType::Jpg; })) {
        std::string ids;
        for (const auto& [id, copies] : images)
            ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        return {std::nullopt, fileName +
                                  ": holds no firmware images of the updater's devices (its "
                                  "\"JPG\" resources are " +
                                  (ids.empty() ? std::string("named, not numbered") : ids) + ")"};
    }

    const ProgramVersion version = readProgramVersion(versionBytes);
    const std::string product = oneLine(version.productName);
    pack.name = product.empty() ? utf8Of(pathFromUtf8(fileName).stem()) : product;
    pack.version = packVersion(version);
    const std::string fileVersion = oneLine(version.fileVersionText);
    pack.source = PackSource{oneLine(fileName), sha256Hex(program),
                             fileVersion.empty() ? pack.version : fileVersion};
    return {std::move(pack), ""};
}

}  // namespace halvenmark::catalogue
