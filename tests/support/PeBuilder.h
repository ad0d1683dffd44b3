#pragma once

// Small Windows programs made byte by byte for tests of the resource reader: the headers of a PE32
// or PE32+ file, a section that holds the resource tree (and other sections after it, when asked
// for), and where each part of the tree lies, so that a test can break one part and see the reader
// refuse it. Copies of a resource in many languages may share one place in the file, as crafted
// programs make them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace halvenmark::testing {

class PeBuilder {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // A resource's type or name: a number, or a name such as "JPG".
    struct Type {
        std::uint16_t id = 0;
        std::string name;
        // Named types first, as the tree keeps them.
        bool operator<(const Type& other) const {
            return std::make_tuple(name.empty(), name, id) <
                   std::make_tuple(other.name.empty(), other.name, other.id);
        }
    };

    struct Built {
        Bytes bytes;
        std::size_t sectionAt = 0;             // file offset of the section, the tree's root
        std::uint32_t sectionRva = 0;          // its address once loaded
        std::size_t resourceDirectoryAt = 0;   // file offset of the data directory's entry
        std::vector<std::size_t> folders;      // file offsets: root, types, names in order
        std::vector<std::size_t> dataEntries;  // file offsets of the data entries, in order
        std::size_t optionalHeaderAt = 0;
        std::size_t sectionTableAt = 0;  // the resource section's header first, then the others'
        std::vector<std::uint32_t> otherSectionRvas;  // of the sections asked for, in order
    };

    explicit PeBuilder(bool pe32Plus = false) : pe32Plus_(pe32Plus) {}

    PeBuilder& add(const Type& type, std::uint16_t id, std::uint16_t language, Bytes bytes) {
        return add(type, Type{id, ""}, language, std::move(bytes));
    }

    PeBuilder& add(const Type& type, const Type& name, std::uint16_t language, Bytes bytes) {
        resources_[type][name][language] = std::make_shared<const Bytes>(std::move(bytes));
        return *this;
    }

    // `count` languages from `firstLanguage` on, every one pointing at the same bytes.
    PeBuilder& addCopies(const Type& type, const Type& name, std::uint16_t firstLanguage,
                         std::size_t count, Bytes bytes) {
        const auto shared = std::make_shared<const Bytes>(std::move(bytes));
        auto& languages = resources_[type][name];
        for (std::size_t i = 0; i < count; ++i)
            languages[static_cast<std::uint16_t>(firstLanguage + i)] = shared;
        return *this;
    }

    // A section after the resource section: its name (at most 8 characters), its bytes in the
    // file and its size once loaded (at least as many).
    PeBuilder& section(std::string name, Bytes raw, std::uint32_t virtualSize) {
        others_.push_back({std::move(name), std::move(raw), virtualSize});
        return *this;
    }

    Built build() const {
        Built built;
        Bytes tree;
        const auto put16 = [](Bytes& b, std::size_t at, std::uint32_t v) {
            b[at] = static_cast<std::uint8_t>(v);
            b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        const auto put32 = [&put16](Bytes& b, std::size_t at, std::uint32_t v) {
            put16(b, at, v & 0xFFFF);
            put16(b, at + 2, v >> 16);
        };
        const auto folder = [&](std::size_t named, std::size_t ids) {
            const std::size_t at = tree.size();
            tree.resize(at + 16 + 8 * (named + ids));
            put16(tree, at + 12, static_cast<std::uint32_t>(named));
            put16(tree, at + 14, static_cast<std::uint32_t>(ids));
            return at;
        };
        // Folders first (root, each type's, each name's), then data entries, names, data.
        std::size_t namedTypes = 0;
        for (const auto& [type, names] : resources_)
            namedTypes += type.name.empty() ? 0 : 1;
        const std::size_t root = folder(namedTypes, resources_.size() - namedTypes);
        struct Pending {
            std::size_t entryAt;
            const Bytes* data;
        };
        std::map<const Bytes*, std::size_t> dataEntryOf;  // one data entry for shared bytes
        std::vector<Pending> leaves;
        std::vector<std::pair<std::size_t, std::string>> namesToWrite;
        std::vector<std::size_t> folders{root};
        std::size_t typeIndex = 0;
        for (const auto& [type, names] : resources_) {
            std::size_t namedNames = 0;
            for (const auto& [name, languages] : names)
                namedNames += name.name.empty() ? 0 : 1;
            const std::size_t typeFolder = folder(namedNames, names.size() - namedNames);
            folders.push_back(typeFolder);
            const std::size_t entry = root + 16 + 8 * typeIndex++;
            if (type.name.empty()) {
                put32(tree, entry, type.id);
            } else {
                namesToWrite.emplace_back(entry, type.name);
            }
            put32(tree, entry + 4, 0x80000000u | static_cast<std::uint32_t>(typeFolder));
            std::size_t nameIndex = 0;
            for (const auto& [name, languages] : names) {
                const std::size_t nameFolder = folder(0, languages.size());
                folders.push_back(nameFolder);
                const std::size_t nameEntry = typeFolder + 16 + 8 * nameIndex++;
                if (name.name.empty()) {
                    put32(tree, nameEntry, name.id);
                } else {
                    namesToWrite.emplace_back(nameEntry, name.name);
                }
                put32(tree, nameEntry + 4, 0x80000000u | static_cast<std::uint32_t>(nameFolder));
                std::size_t languageIndex = 0;
                for (const auto& [language, data] : languages) {
                    const std::size_t languageEntry = nameFolder + 16 + 8 * languageIndex++;
                    put32(tree, languageEntry, language);
                    leaves.push_back({languageEntry, data.get()});
                }
            }
        }
        std::vector<std::size_t> dataEntries;
        std::vector<const Bytes*> distinct;
        for (const Pending& leaf : leaves) {
            auto [known, added] = dataEntryOf.emplace(leaf.data, tree.size());
            if (added) {
                tree.resize(tree.size() + 16);
                dataEntries.push_back(known->second);
                distinct.push_back(leaf.data);
            }
            put32(tree, leaf.entryAt + 4, static_cast<std::uint32_t>(known->second));
        }
        for (const auto& [entryAt, name] : namesToWrite) {
            const std::size_t at = tree.size();
            tree.resize(at + 2 + 2 * name.size());
            put16(tree, at, static_cast<std::uint32_t>(name.size()));
            for (std::size_t i = 0; i < name.size(); ++i)
                put16(tree, at + 2 + 2 * i, static_cast<unsigned char>(name[i]));
            put32(tree, entryAt, 0x80000000u | static_cast<std::uint32_t>(at));
        }
        std::vector<std::size_t> dataAt;
        for (const Bytes* data : distinct) {
            tree.resize((tree.size() + 3) & ~std::size_t{3});
            dataAt.push_back(tree.size());
            tree.insert(tree.end(), data->begin(), data->end());
        }

        // The headers: MS-DOS stub, PE signature, COFF header, optional header, one section.
        const std::size_t pe = 0x40;
        const std::size_t optional = pe + 4 + 20;
        const std::size_t optionalBytes = pe32Plus_ ? 240 : 224;
        const std::size_t sections = optional + optionalBytes;
        const std::size_t sectionAt = 0x400;
        const std::uint32_t rva = 0x1000;
        Bytes& file = built.bytes;
        file.assign(sectionAt, 0);
        file[0] = 'M';
        file[1] = 'Z';
        put32(file, 0x3C, pe);
        file[pe] = 'P';
        file[pe + 1] = 'E';
        put16(file, pe + 4, pe32Plus_ ? 0x8664 : 0x14C);
        put16(file, pe + 6, static_cast<std::uint32_t>(1 + others_.size()));
        put16(file, pe + 20, static_cast<std::uint32_t>(optionalBytes));
        put16(file, pe + 22, 0x0102);
        put16(file, optional, pe32Plus_ ? 0x20B : 0x10B);
        const std::size_t count = optional + (pe32Plus_ ? 108 : 92);
        put32(file, count, 16);
        const std::size_t resourceEntry = count + 4 + 2 * 8;
        put32(file, resourceEntry, rva);
        put32(file, resourceEntry + 4, static_cast<std::uint32_t>(tree.size()));
        const char name[] = ".rsrc";
        std::copy(name, name + 5, file.begin() + static_cast<std::ptrdiff_t>(sections));
        const auto raw = static_cast<std::uint32_t>((tree.size() + 0x1FF) & ~std::size_t{0x1FF});
        put32(file, sections + 8, static_cast<std::uint32_t>(tree.size()));
        put32(file, sections + 12, rva);
        put32(file, sections + 16, raw);
        put32(file, sections + 20, sectionAt);
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            put32(tree, dataEntries[i], rva + static_cast<std::uint32_t>(dataAt[i]));
            put32(tree, dataEntries[i] + 4, static_cast<std::uint32_t>(distinct[i]->size()));
        }
        tree.resize(raw, 0);
        file.insert(file.end(), tree.begin(), tree.end());
        std::uint32_t nextRva = rva + ((raw + 0xFFF) & ~0xFFFu);
        for (std::size_t i = 0; i < others_.size(); ++i) {
            const Other& other = others_[i];
            const std::size_t header = sections + 40 * (i + 1);
            std::copy(other.name.begin(), other.name.end(),
                      file.begin() + static_cast<std::ptrdiff_t>(header));
            const auto otherRaw = static_cast<std::uint32_t>(other.raw.size());
            put32(file, header + 8, other.virtualSize);
            put32(file, header + 12, nextRva);
            put32(file, header + 16, otherRaw);
            put32(file, header + 20, otherRaw == 0 ? 0 : static_cast<std::uint32_t>(file.size()));
            file.insert(file.end(), other.raw.begin(), other.raw.end());
            built.otherSectionRvas.push_back(nextRva);
            nextRva += (std::max(other.virtualSize, otherRaw) + 0xFFF) & ~0xFFFu;
        }

        built.sectionAt = sectionAt;
        built.sectionRva = rva;
        built.resourceDirectoryAt = resourceEntry;
        built.optionalHeaderAt = optional;
        built.sectionTableAt = sections;
        for (const std::size_t at : folders)
            built.folders.push_back(sectionAt + at);
        for (const std::size_t at : dataEntries)
            built.dataEntries.push_back(sectionAt + at);
        return built;
    }

  private:
    struct Other {
        std::string name;
        Bytes raw;
        std::uint32_t virtualSize;
    };

    bool pe32Plus_;
    std::map<Type, std::map<Type, std::map<std::uint16_t, std::shared_ptr<const Bytes>>>>
        resources_;
    std::vector<Other> others_;
};

}  // namespace halvenmark::testing
