/*
 * Reads a Windows program's resources and version data in place from its bytes, checking every
 * offset against the bytes it reads. `Program` parses the DOS and PE headers and the section
 * table, yields the resource directory's address, and maps an address in the loaded image to file
 * bytes through the sections. `TreeWalk` then descends the resource tree (type, name, language),
 * adding one resource per leaf while rejecting loops, overlaps and oversized trees.
 * `readPeResources` reports damage only once the PE signature has been seen, so files that are not
 * PE programs at all are told apart from broken ones. The version helpers walk a VS_VERSIONINFO
 * blob as nested length-prefixed blocks.
 */
#include "catalogue/pack/PeResources.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "catalogue/LittleEndian.h"
#include "catalogue/Utf16Text.h"

namespace halvenmark::catalogue {

namespace {

// The headers of a PE file (the format of Windows programs and libraries), their fields and sizes.
constexpr std::size_t kDosHeaderBytes = 64;
constexpr std::size_t kNewHeaderAt = 0x3C;  // e_lfanew
constexpr std::size_t kSignatureBytes = 4;  // "PE\0\0"
constexpr std::size_t kCoffHeaderBytes = 20;
constexpr std::size_t kSectionCountAt = 2;
constexpr std::size_t kOptionalHeaderSizeAt = 16;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// PE32+ widens some earlier fields of the optional header, so its directory count sits 16 bytes
// later than in PE32.
constexpr std::size_t kDirectoryCountAtPe32 = 92;
constexpr std::size_t kDirectoryCountAtPe32Plus = 108;
constexpr std::size_t kDirectoryEntryBytes = 8;
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kSectionHeaderBytes = 40;
constexpr std::size_t kMostSections = 96;  // what Windows' loader takes
constexpr std::size_t kSectionNameBytes = 8;

// The executable packer UPX names its sections UPX0, UPX1, … and leaves its marker in the headers,
// within the first kilobytes.
constexpr std::string_view kUpxSectionPrefix = "UPX";
constexpr std::string_view kUpxMarker = "UPX!";
constexpr std::size_t kUpxMarkerWithin = 4096;

// The resource tree: folders of 16 bytes followed by 8-byte entries; a leaf points at a 16-byte
// data entry whose first field is an address in the loaded image, not an offset in the tree.
constexpr std::size_t kFolderBytes = 16;
constexpr std::size_t kNamedCountAt = 12;
constexpr std::size_t kIdCountAt = 14;
constexpr std::size_t kEntryBytes = 8;
constexpr std::size_t kDataEntryBytes = 16;
// In an entry's name field this bit marks an offset to a string name; in its target field it marks
// a subfolder rather than a data entry.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr int kLevels = 3;  // type, name, language

// VS_VERSIONINFO and the blocks below it: length, value length, type, a key, the value, children,
// each aligned to four bytes.
constexpr std::size_t kBlockHeaderBytes = 6;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoBytes = 52;
constexpr std::uint16_t kTextValue = 1;

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawAt;
    std::string name;
};

// The check compares `count` with the room left, never computing `at + count`, so huge values
// cannot wrap. For example, with 100 bytes, `at` 90 and `count` 20, 20 exceeds the 10 left and
// fails.
bool fits(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

class Program {
  public:
    explicit Program(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The file offset and the bytes of the file from there to the end of the section that holds
    // `rva`, when `count` bytes from `rva` lie in the file.
    std::optional<std::span<const std::uint8_t>> at(std::uint32_t rva, std::uint32_t count) const {
        // The first section whose span (the larger of its virtual and raw sizes) holds `rva`
        // decides the result, and no later section is tried. For example, take a section at 0x1000
        // with 0x200 raw bytes at file offset 0x400, and `rva` 0x1100 with `count` 0x20. Then
        // `into` is 0x100, 0x120 fits in 0x200, and the span runs from file offset 0x500 to 0x600,
        // clipped to the end of the file.
        for (const Section& section : sections_) {
            const std::uint64_t spans = std::max(section.virtualSize, section.rawSize);
            if (rva < section.virtualAddress || rva - section.virtualAddress >= spans) {
                continue;
            }
            const std::uint64_t into = rva - section.virtualAddress;
            // Bytes past the section's raw data are not in the file.
            if (into + count > section.rawSize ||
                !fits(bytes_, std::uint64_t{section.rawAt} + into, count)) {
                return std::nullopt;
            }
            const std::uint64_t end = std::min<std::uint64_t>(
                std::uint64_t{section.rawAt} + section.rawSize, bytes_.size());
            return bytes_.subspan(static_cast<std::size_t>(section.rawAt + into),
                                  static_cast<std::size_t>(end - section.rawAt - into));
        }
        return std::nullopt;
    }

    // Whether the headers read so far are a PE file's (its signature found).
    bool isPeFile() const { return peFile_; }

    // Whether the sections read so far, or the headers before them, carry UPX's marks.
    bool compressedWithUpx() const {
        // A UPX section name is exactly four characters: "UPX" followed by one digit.
        const auto upxSection = [](const Section& section) {
            return section.name.size() == 4 && section.name.rfind(kUpxSectionPrefix, 0) == 0 &&
                   section.name[3] >= '0' && section.name[3] <= '9';
        };
        const auto headers = bytes_.first(std::min(bytes_.size(), kUpxMarkerWithin));
        return std::any_of(sections_.begin(), sections_.end(), upxSection) ||
               std::search(headers.begin(), headers.end(), kUpxMarker.begin(), kUpxMarker.end()) !=
                   headers.end();
    }

    // Reads the headers; the resource directory's address and size, or the reason it has none.
    std::string readHeaders(std::uint32_t& resourceRva, std::uint32_t& resourceBytes) {
        if (bytes_.size() < kDosHeaderBytes || bytes_[0] != 'M' || bytes_[1] != 'Z') {
            return "not a Windows program";
        }
        // Reading four bytes at 0x3C is within bounds, because the file already holds at least the
        // 64-byte DOS header.
        const std::uint32_t pe = le32(bytes_, kNewHeaderAt);
        if (!fits(bytes_, pe, kSignatureBytes + kCoffHeaderBytes) || bytes_[pe] != 'P' ||
            bytes_[pe + 1] != 'E' || bytes_[pe + 2] != 0 || bytes_[pe + 3] != 0) {
            return "not a Windows program (an MS-DOS one, or cut short before its PE header)";
        }
        // From here on every refusal concerns a real PE file, which is how the caller tells damage
        // from "not a program".
        peFile_ = true;
        const std::size_t coff = pe + kSignatureBytes;
        const std::uint16_t sectionCount = le16(bytes_, coff + kSectionCountAt);
        const std::uint16_t optionalBytes = le16(bytes_, coff + kOptionalHeaderSizeAt);
        const std::size_t optional = coff + kCoffHeaderBytes;
        // At least two bytes are needed to read the magic number that follows.
        if (!fits(bytes_, optional, optionalBytes) || optionalBytes < 2) {
            return "cut short in its optional header";
        }
        const std::uint16_t magic = le16(bytes_, optional);
        if (magic != kPe32Magic && magic != kPe32PlusMagic) {
            return "a PE file of an unknown form (optional header magic " + std::to_string(magic) +
                   ")";
        }
        const std::size_t countAt =
            magic == kPe32Magic ? kDirectoryCountAtPe32 : kDirectoryCountAtPe32Plus;
        // This is the offset of entry 2 within the optional header: 92 + 4 + 16 = 112 for PE32,
        // and 128 for PE32+.
        const std::size_t resourceAt =
            countAt + 4 + kResourceDirectory * kDirectoryEntryBytes;  // within the header
        resourceRva = 0;
        resourceBytes = 0;
        // The directory is taken only when the header's declared count includes entry 2 and the
        // entry lies inside the declared optional header; otherwise both values stay 0, which
        // means no resources.
        if (countAt + 4 <= optionalBytes && le32(bytes_, optional + countAt) > kResourceDirectory &&
            resourceAt + kDirectoryEntryBytes <= optionalBytes) {
            resourceRva = le32(bytes_, optional + resourceAt);
            resourceBytes = le32(bytes_, optional + resourceAt + 4);
        }
        if (sectionCount > kMostSections) {
            return "a PE file of " + std::to_string(sectionCount) + " sections, more than " +
                   std::to_string(kMostSections);
        }
        const std::size_t table = optional + optionalBytes;
        // The product is computed in 64 bits, so up to 96 × 40 bytes cannot overflow.
        if (!fits(bytes_, table, std::uint64_t{sectionCount} * kSectionHeaderBytes)) {
            return "cut short in its section table";
        }
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::size_t header = table + i * kSectionHeaderBytes;
            const auto name = bytes_.subspan(header, kSectionNameBytes);
            // The four fields are read in `Section`'s order: the virtual address at +12, the
            // virtual size at +8, the raw size at +16 and the raw offset at +20. The name stops at
            // its first NUL, or keeps all eight bytes when it has none.
            sections_.push_back(
                {le32(bytes_, header + 12), le32(bytes_, header + 8), le32(bytes_, header + 16),
                 le32(bytes_, header + 20),
                 std::string(name.begin(), std::find(name.begin(), name.end(), 0))});
        }
        return "";
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::vector<Section> sections_;
    bool peFile_ = false;
};

// Walks the resource tree, whose offsets count from its root.
class TreeWalk {
  public:
    TreeWalk(const Program& program, std::span<const std::uint8_t> tree)
        : program_(program), tree_(tree) {}

    // The walk starts at the root folder, offset 0, at level 1, with no type or name known yet.
    bool walk(PeResources& out) { return folder(0, 1, {}, {}, out); }
    const std::string& problem() const { return problem_; }

  private:
    bool fail(std::string why) {
        problem_ = "its resource tree is damaged: " + std::move(why);
        return false;
    }

    // With the high bit clear, the low 16 bits are a numeric ID. With it set, the rest of the
    // field is a tree offset to a 16-bit length followed by that many UTF-16 units, and `out.name`
    // keeps only the units.
    bool key(std::uint32_t field, PeKey& out) {
        if ((field & kHighBit) == 0) {
            out.id = static_cast<std::uint16_t>(field & 0xFFFF);
            return true;
        }
        const std::uint32_t at = field & ~kHighBit;
        if (!fits(tree_, at, 2)) {
            return fail("a name lies outside the file");
        }
        const std::uint16_t length = le16(tree_, at);
        if (length > kLongestResourceName) {
            return fail("a name of " + std::to_string(length) + " characters, longer than the " +
                        std::to_string(kLongestResourceName) + " of any real resource");
        }
        if (!fits(tree_, at + 2ull, 2ull * length)) {
            return fail("a name lies outside the file");
        }
        out.name = tree_.subspan(at + 2, 2 * std::size_t{length});
        return true;
    }

    bool folder(std::uint32_t at, int level, const PeKey& type, const PeKey& name,
                PeResources& out) {
        if (!fits(tree_, at, kFolderBytes)) {
            return fail("a folder lies outside the file");
        }
        const std::size_t count =
            std::size_t{le16(tree_, at + kNamedCountAt)} + le16(tree_, at + kIdCountAt);
        // For example, a folder at 0x40 with 3 entries ends at 0x40 + 16 + 24 = 0x68.
        const std::uint64_t end = std::uint64_t{at} + kFolderBytes + count * kEntryBytes;
        if (end > tree_.size()) {
            return fail("a folder counts " + std::to_string(count) +
                        " entries, more than the file holds");
        }
        // A folder that shares bytes with another read before is a loop or an overlap. The
        // folders read so far never overlap, so only the neighbours by start need a look.
        const auto next = folders_.lower_bound(at);
        // `folders_` maps each folder's start to its end. A folder at 0x20, read after one
        // spanning [0, 0x28), fails because the previous end 0x28 lies past 0x20. Revisiting the
        // same start also fails, since that start lies below the new end, so a cycle cannot
        // recurse forever.
        if ((next != folders_.end() && next->first < end) ||
            (next != folders_.begin() && std::prev(next)->second > at)) {
            return fail("a folder points back at one already read");
        }
        folders_.emplace(at, end);
        // The entry count is summed over the whole tree, not per folder, to bound the total work.
        entries_ += count;
        if (entries_ > kMostResourceEntries) {
            return fail("more than " + std::to_string(kMostResourceEntries) + " entries");
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = at + kFolderBytes + i * kEntryBytes;
            PeKey here;
            if (!key(le32(tree_, entry), here)) {
                return false;
            }
            const std::uint32_t target = le32(tree_, entry + 4);
            const bool isFolder = (target & kHighBit) != 0;
            // Entries at levels 1 and 2 must point at folders, and entries at level 3 must point
            // at data entries.
            if (isFolder != (level < kLevels)) {
                return fail(isFolder ? "it is more than three levels deep"
                                     : "a resource stands where a folder belongs");
            }
            // The key found at level 1 becomes the type, the one at level 2 becomes the name, and
            // the one at level 3 (the leaf's own key) becomes the language.
            const bool walked =
                isFolder ? folder(target & ~kHighBit, level + 1, level == 1 ? here : type,
                                  level == 2 ? here : name, out)
                         : leaf(target, type, name, here, out);
            if (!walked) {
                return false;
            }
        }
        return true;
    }

    bool leaf(std::uint32_t at, const PeKey& type, const PeKey& name, const PeKey& language,
              PeResources& out) {
        if (!fits(tree_, at, kDataEntryBytes)) {
            return fail("a resource's entry lies outside the file");
        }
        const std::uint32_t size = le32(tree_, at + 4);
        // The data entry holds an image address and then a size; `Program::at` maps that address
        // to file bytes through the sections, not through the tree.
        const auto data = program_.at(le32(tree_, at), size);
        if (!data) {
            return fail("a resource's data lies outside the file");
        }
        // A named language key gets 0 as its language ID; the data is cut to the declared size.
        out.resources.push_back({type, name, language.id.value_or(0), data->first(size)});
        return true;
    }

    const Program& program_;
    std::span<const std::uint8_t> tree_;
    std::map<std::uint64_t, std::uint64_t> folders_;  // start to end
    std::size_t entries_ = 0;
    std::string problem_;
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
std::size_t aligned(std::size_t at) {
    return (at + 3) & ~std::size_t{3};
}

// One block of a version resource: [start, end), its key, where its value and children begin.
struct VersionBlock {
    std::size_t end = 0;
    std::u16string key;
    std::size_t valueAt = 0;
    std::size_t valueBytes = 0;
    std::size_t childrenAt = 0;
};

// Returns nothing when the header or the declared length does not fit before `limit`, which also
// ends a walk over siblings. The key runs to a NUL or to the block's end, and the value starts at
// the next four-byte boundary after that NUL. A text value's length counts 16-bit units, so it is
// doubled. Every position is clamped to the block's end. For example, a block at 0 with key "A"
// puts the key at 6–8, the NUL at 8–10 and the value at 12.
std::optional<VersionBlock> versionBlock(std::span<const std::uint8_t> bytes, std::size_t at,
                                         std::size_t limit) {
    if (at + kBlockHeaderBytes > limit) {
        return std::nullopt;
    }
    const std::size_t length = le16(bytes, at);
    const std::size_t valueLength = le16(bytes, at + 2);
    const bool text = le16(bytes, at + 4) == kTextValue;
    // A block shorter than its header would never advance the walk.
    if (length < kBlockHeaderBytes || at + length > limit) {
        return std::nullopt;
    }
    VersionBlock block;
    block.end = at + length;
    std::size_t cursor = at + kBlockHeaderBytes;
    while (cursor + 2 <= block.end && le16(bytes, cursor) != 0) {
        block.key.push_back(static_cast<char16_t>(le16(bytes, cursor)));
        cursor += 2;
    }
    block.valueAt = std::min(aligned(cursor + 2), block.end);
    block.valueBytes = std::min(text ? 2 * valueLength : valueLength, block.end - block.valueAt);
    block.childrenAt = std::min(aligned(block.valueAt + block.valueBytes), block.end);
    return block;
}

std::u16string textValue(std::span<const std::uint8_t> bytes, const VersionBlock& block) {
    std::u16string value;
    // Stops at the first NUL or at the value's end, whichever comes first.
    for (std::size_t at = block.valueAt; at + 2 <= block.valueAt + block.valueBytes; at += 2) {
        const char16_t unit = static_cast<char16_t>(le16(bytes, at));
        if (unit == 0)
            break;
        value.push_back(unit);
    }
    return value;
}

// Calls `visit` with each child block of `parent`.
template <typename Visit>
void eachChild(std::span<const std::uint8_t> bytes, const VersionBlock& parent, Visit visit) {
    // Siblings start at four-byte boundaries; the first child that does not parse ends the walk,
    // and any later ones are skipped.
    std::size_t at = parent.childrenAt;
    while (const auto child = versionBlock(bytes, at, parent.end)) {
        visit(*child);
        at = aligned(child->end);
    }
}

}  // namespace

bool looksLikeWindowsProgram(std::span<const std::uint8_t> bytes) {
    // Only the two-byte DOS mark is checked, so an MS-DOS program passes here and is refused later
    // by `readPeResources`.
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

PeResources readPeResources(std::span<const std::uint8_t> program) {
    PeResources out;
    Program file(program);
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    out.refusal = file.readHeaders(rva, size);
    // Damage is reported only for files whose PE signature was found; UPX marks are likewise
    // reported only for PE files.
    out.damaged = !out.refusal.empty() && file.isPeFile();
    out.compressedWithUpx = file.isPeFile() && file.compressedWithUpx();
    // A zero directory address leaves both the refusal and the resources empty.
    if (!out.refusal.empty() || rva == 0) {
        return out;  // refused, or a program without resources
    }
    // Only the root folder's 16 bytes need lie in the file. The tree span runs to the end of its
    // section, and every tree offset is checked against it.
    const auto tree = file.at(rva, static_cast<std::uint32_t>(kFolderBytes));
    if (!tree) {
        out.refusal = "its resource tree lies outside the file";
        out.damaged = true;
        return out;
    }
    TreeWalk walk(file, *tree);
    if (!walk.walk(out)) {
        // A failed walk drops everything it had found, so the caller never gets part of a tree.
        out.resources.clear();
        out.refusal = walk.problem();
        out.damaged = true;
    }
    return out;
}

bool keyIsNamed(const PeKey& key, std::string_view name) {
    // A numeric key never matches. Only the key's letters are upper-cased, so `name` must be given
    // in upper case; any lowercase letter in it never matches.
    if (key.id || key.name.size() != 2 * name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t unit = static_cast<char16_t>(le16(key.name, 2 * i));
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        if (unit != static_cast<unsigned char>(name[i]))
            return false;
    }
    return true;
}

ProgramVersion readProgramVersion(std::span<const std::uint8_t> bytes) {
    ProgramVersion version;
    const auto root = versionBlock(bytes, 0, bytes.size());
    // A blob whose root block does not parse or is not keyed VS_VERSION_INFO yields an empty
    // version.
    if (!root || root->key != u"VS_VERSION_INFO") {
        return version;
    }
    if (root->valueBytes >= kFixedInfoBytes && le32(bytes, root->valueAt) == kFixedInfoSignature) {
        // The fixed info holds the version in two 32-bit halves, two parts each. For example, high
        // 0x00010002 and low 0x00030004 give 1.2.3.4.
        const std::uint32_t high = le32(bytes, root->valueAt + 8);
        const std::uint32_t low = le32(bytes, root->valueAt + 12);
        version.fileVersion = {
            static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high & 0xFFFF),
            static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low & 0xFFFF)};
    }
    // StringFileInfo, then its tables of strings (one per language), then the strings; the first
    // value found of each field is taken.
    std::string other;
    eachChild(bytes, *root, [&](const VersionBlock& info) {
        if (info.key != u"StringFileInfo")
            return;
        eachChild(bytes, info, [&](const VersionBlock& table) {
            eachChild(bytes, table, [&](const VersionBlock& entry) {
                // Keys other than the two wanted ones write into `other`, which is discarded. A
                // field is filled only while it is still empty, so an empty value found earlier
                // lets a later table supply it.
                std::string& field = entry.key == u"FileVersion"   ? version.fileVersionText
                                     : entry.key == u"ProductName" ? version.productName
                                                                   : other;
                if (field.empty())
                    field = utf8FromUtf16(textValue(bytes, entry));
            });
        });
    });
    return version;
}

}  // namespace halvenmark::catalogue
