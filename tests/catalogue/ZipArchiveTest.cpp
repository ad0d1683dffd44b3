// The two zip readers held to each other: libarchive's, which Linux uses, and the program's own
// over zlib, which Windows uses. Each reads the same archives to the same entries and bytes,
// reads no more of an entry than asked for, and refuses what is no zip or is damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/pack/PackZipWriter.h"
#include "catalogue/pack/ZipArchive.h"
#include "catalogue/pack/ZipNames.h"
#include "support/TempFolder.h"

namespace halvenmark::catalogue {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using halvenmark::testing::TempFolder;
using Opener = std::unique_ptr<ZipArchive> (*)(std::span<const std::uint8_t>, std::string&);

struct Reader {
    const char* name;
    Opener open;
};

void PrintTo(const Reader& reader, std::ostream* out) {
    *out << reader.name;
}

const Reader kReaders[] = {{"Libarchive", openZipWithLibarchive}, {"Zlib", openZipWithZlib}};

Bytes randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Read {
    std::string name;
    ZipEntryKind kind;
    Bytes bytes;
    bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
    *out << read.name << " (kind " << static_cast<int>(read.kind) << ", " << read.bytes.size()
         << " bytes)";
}

// Every entry with at most `most` bytes of it, or the reader's refusal.
std::vector<Read> readAll(ZipArchive& zip, std::size_t most, std::string& refusal) {
    std::vector<Read> entries;
    ZipEntry entry;
    while (zip.next(entry)) {
        Read read{entry.name, entry.kind, {}};
        if (entry.kind == ZipEntryKind::File && !zip.read(read.bytes, most)) {
            break;
        }
        entries.push_back(std::move(read));
    }
    refusal = zip.error();
    return entries;
}

class ZipArchiveTest : public ::testing::TestWithParam<Reader> {
  protected:
    fs::path write(const std::vector<ZipEntryToWrite>& entries) {
        const fs::path zip = folder_.path / "test.zip";
        std::string error;
        EXPECT_TRUE(writeZip(zip, entries, error)) << error;
        return zip;
    }
    // The archive's bytes, read once, which the reader reads.
    std::unique_ptr<ZipArchive> open(const fs::path& zip, std::string& error) {
        bytes_ = fileBytes(zip);
        return GetParam().open(bytes_, error);
    }

    TempFolder folder_;
    Bytes bytes_;
};

TEST_P(ZipArchiveTest, ReadsEveryEntryAsItWasWritten) {
    const Bytes random = randomBytes(70000, 1);  // more than one input chunk, and incompressible
    const Bytes zeros(100000, 0);                // compresses to almost nothing
    const fs::path zip = write({{"manifest.txt", Bytes{'p', 'a', 'c', 'k'}, {}},
                                {"jpg/400.bin", random, {}},
                                {"jpg/1.bin", zeros, {}},
                                {"empty.bin", {}, {}},
                                {"pictures/100.bmp", {}, "/etc/passwd"}});
    std::string error;
    const auto archive = open(zip, error);
    ASSERT_TRUE(archive) << error;
    std::string refusal;
    const std::vector<Read> read = readAll(*archive, 1 << 20, refusal);
    EXPECT_EQ(refusal, "");
    const std::vector<Read> written = {{"manifest.txt", ZipEntryKind::File, {'p', 'a', 'c', 'k'}},
                                       {"jpg/400.bin", ZipEntryKind::File, random},
                                       {"jpg/1.bin", ZipEntryKind::File, zeros},
                                       {"empty.bin", ZipEntryKind::File, {}},
                                       {"pictures/100.bmp", ZipEntryKind::Link, {}}};
    EXPECT_EQ(read, written);
}

TEST_P(ZipArchiveTest, ReadsNoMoreOfAnEntryThanAskedFor) {
    const Bytes random = randomBytes(5000, 2);
    const fs::path zip = write({{"jpg/1.bin", Bytes(16 << 20, 0), {}}, {"jpg/2.bin", random, {}}});
    std::string error;
    const auto archive = open(zip, error);
    ASSERT_TRUE(archive) << error;
    std::string refusal;
    const std::vector<Read> read = readAll(*archive, 657, refusal);
    EXPECT_EQ(refusal, "");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].bytes, Bytes(657, 0));
    EXPECT_EQ(read[1].bytes, Bytes(random.begin(), random.begin() + 657));
}

TEST_P(ZipArchiveTest, RefusesWhatIsNoZip) {
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'}},
        {"random", randomBytes(3000, 3)},
    };
    for (const auto& [name, bytes] : cases) {
        const fs::path zip = folder_.path / (std::string(name) + ".zip");
        writeBytes(zip, bytes);
        std::string error;
        const auto archive = open(zip, error);
        std::string refusal = error;
        if (archive) {
            readAll(*archive, 1 << 20, refusal);
        }
        EXPECT_NE(refusal, "") << name;
    }
}

// An end record whose list of files is larger than the file: refused before anything is set
// aside for it (the fuzzer found the reader asking for 4 GiB here).
TEST_P(ZipArchiveTest, RefusesAListLargerThanTheFileBeforeReadingIt) {
    Bytes end = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    std::string error;
    const auto archive = GetParam().open(end, error);
    std::string refusal = error;
    if (archive) {
        readAll(*archive, 1 << 20, refusal);
    }
    EXPECT_EQ(refusal, zip::kListDamaged);
}

TEST_P(ZipArchiveTest, RefusesAnArchiveCutShort) {
    const fs::path zip = write({{"jpg/400.bin", randomBytes(20000, 4), {}}});
    Bytes bytes = fileBytes(zip);
    bytes.resize(bytes.size() / 2);
    writeBytes(zip, bytes);
    std::string error;
    const auto archive = open(zip, error);
    std::string refusal = error;
    std::vector<Read> read;
    if (archive) {
        read = readAll(*archive, 1 << 20, refusal);
    }
    EXPECT_NE(refusal, "");
    EXPECT_TRUE(read.empty());
}

INSTANTIATE_TEST_SUITE_P(Readers, ZipArchiveTest, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

// Archives written byte by byte as the zip format lays them out, as other tools than ours write
// them: one entry each (local header, data, central directory entry, end record).
struct HandMadeEntry {
    std::string name;  // the name's bytes, as they are stored
    Bytes data;
    std::uint32_t crc;
    std::uint16_t flags = 0;  // general purpose: 0x0001 encrypted, 0x0800 name in UTF-8
    std::uint16_t method = 0;
    std::uint16_t madeBy = 20;       // version made by: high byte 0 DOS and Windows, 3 Unix
    std::uint32_t attributes = 0;    // external: DOS 0x10 a folder
    Bytes extra = {};                // the extra fields, in both headers
    std::int64_t localHeaderAt = 0;  // moved by this much
    std::int64_t directoryAt = 0;    // moved by this much
};

Bytes handMadeZip(const HandMadeEntry& e) {
    Bytes zip;
    auto put16 = [&zip](unsigned value) {
        zip.push_back(static_cast<std::uint8_t>(value));
        zip.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    auto put32 = [&put16](std::uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    const auto size = static_cast<std::uint32_t>(e.data.size());
    put32(0x04034b50);
    put16(20), put16(e.flags), put16(e.method), put16(0), put16(0);
    put32(e.crc), put32(size), put32(size);
    put16(static_cast<unsigned>(e.name.size())), put16(static_cast<unsigned>(e.extra.size()));
    zip.insert(zip.end(), e.name.begin(), e.name.end());
    zip.insert(zip.end(), e.extra.begin(), e.extra.end());
    zip.insert(zip.end(), e.data.begin(), e.data.end());
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    put32(0x02014b50);
    put16(e.madeBy), put16(20), put16(e.flags), put16(e.method), put16(0), put16(0);
    put32(e.crc), put32(size), put32(size);
    put16(static_cast<unsigned>(e.name.size())), put16(static_cast<unsigned>(e.extra.size()));
    put16(0), put16(0), put16(0);
    put32(e.attributes), put32(static_cast<std::uint32_t>(e.localHeaderAt));
    zip.insert(zip.end(), e.name.begin(), e.name.end());
    zip.insert(zip.end(), e.extra.begin(), e.extra.end());
    const auto directoryBytes = static_cast<std::uint32_t>(zip.size()) - directoryAt;
    put32(0x06054b50);
    put16(0), put16(0), put16(1), put16(1);
    put32(directoryBytes), put32(static_cast<std::uint32_t>(directoryAt + e.directoryAt));
    put16(0);
    return zip;
}

constexpr std::uint32_t kCrcOfAbc = 0x352441C2;
const Bytes kAbc = {'a', 'b', 'c'};

// Info-ZIP's extra field with the UTF-8 copy of a name, for the name whose CRC is given.
Bytes unicodePathField(std::uint32_t nameCrc, const std::string& utf8) {
    Bytes field = {0x75, 0x70, static_cast<std::uint8_t>(5 + utf8.size()), 0, 1};
    for (int shift = 0; shift < 32; shift += 8) {
        field.push_back(static_cast<std::uint8_t>(nameCrc >> shift));
    }
    field.insert(field.end(), utf8.begin(), utf8.end());
    return field;
}

struct HandMadeCase {
    const char* name;
    HandMadeEntry entry;
    std::string read;  // the entry's name as read, or the refusal
    ZipEntryKind kind = ZipEntryKind::Other;
};

void PrintTo(const HandMadeCase& c, std::ostream* out) {
    *out << c.name;
}

// The name of the one entry and its kind, or the reader's refusal, in its own words.
std::pair<std::string, ZipEntryKind> readOne(Opener open, const Bytes& zip) {
    std::string error;
    const auto archive = open(zip, error);
    if (!archive) {
        return {error, ZipEntryKind::Other};
    }
    ZipEntry entry;
    Bytes read;
    if (!archive->next(entry) ||
        (entry.kind == ZipEntryKind::File && !archive->read(read, 1 << 20))) {
        return {archive->error(), ZipEntryKind::Other};
    }
    return {entry.name, entry.kind};
}

class HandMadeZipTest : public ::testing::TestWithParam<std::tuple<Reader, HandMadeCase>> {};

// Both readers read the archives Windows users make the same way, and refuse the same damage in
// the same words, without the entry's name (the pack reader names it, once).
TEST_P(HandMadeZipTest, ReadsTheNameOrRefusesInTheSameWords) {
    const auto& [reader, c] = GetParam();
    const auto [read, kind] = readOne(reader.open, handMadeZip(c.entry));
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(kind, c.kind);
}

// Windows' own code pages and zip's 437 agree on "ä": 0x84.
const HandMadeCase kHandMade[] = {
    {"AStoredEntry", {"a.txt", kAbc, kCrcOfAbc}, "a.txt", ZipEntryKind::File},
    {"PowerShellsBackslashes",
     {"pack\\jpg\\400.bin", kAbc, kCrcOfAbc},
     "pack/jpg/400.bin",
     ZipEntryKind::File},
    {"AFolderMadeOnWindows",
     {"pack\\jpg\\", {}, 0, 0, 0, 20, 0x10},
     "pack/jpg/",
     ZipEntryKind::Folder},
    {"ANameFlaggedUtf8",
     {"Empf\xC3\xA4nger/a.txt", kAbc, kCrcOfAbc, 0x0800},
     "Empf\xC3\xA4nger/a.txt",
     ZipEntryKind::File},
    {"ANameInTheCodePage",
     {"Empf\x84nger/a.txt", kAbc, kCrcOfAbc},
     "Empf\xC3\xA4nger/a.txt",
     ZipEntryKind::File},
    {"ANameWithInfoZipsUtf8Copy",
     {"Empf?nger/a.txt", kAbc, kCrcOfAbc, 0, 0, 20, 0,
      unicodePathField(0x366233E2, "Empf\xC3\xA4nger/a.txt")},
     "Empf\xC3\xA4nger/a.txt",
     ZipEntryKind::File},
    {"ACrcThatDoesNotHold", {"a.txt", {'a', 'b', 'd'}, kCrcOfAbc}, zip::kEntryDamaged},
    {"EncryptedEntry", {"a.txt", kAbc, kCrcOfAbc, 0x0001}, zip::kEncrypted},
    {"AnUnknownCompression", {"a.txt", kAbc, kCrcOfAbc, 0, 99}, zip::kUnknownCompression},
    {"ALocalHeaderOutsideTheFile",
     {"a.txt", kAbc, kCrcOfAbc, 0, 0, 20, 0, {}, 0x7F000000},
     zip::kListDamaged},
    {"ADirectoryOutsideTheFile",
     {"a.txt", kAbc, kCrcOfAbc, 0, 0, 20, 0, {}, 0, 0x7F000000},
     zip::kListDamaged},
};

INSTANTIATE_TEST_SUITE_P(Readers, HandMadeZipTest,
                         ::testing::Combine(::testing::ValuesIn(kReaders),
                                            ::testing::ValuesIn(kHandMade)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The names a reader must not take at face value: Info-ZIP's UTF-8 copy is of the name stored
// beside it only when its CRC is that name's (a tool that renamed the entry left the copy of the
// old name), and the code page's upper half is its own characters, from its first byte.
const HandMadeCase kNamesInTheCodePage[] = {
    {"AnInfoZipCopyOfAnotherName",
     {"Empf\x84nger/a.txt", kAbc, kCrcOfAbc, 0, 0, 20, 0,
      unicodePathField(0x366233E2, "Sender/a.txt")},
     "Empf\xC3\xA4nger/a.txt",
     ZipEntryKind::File},
    {"AnInfoZipCopyOfAnUnknownVersion",
     {"Empf\x84nger/a.txt", kAbc, kCrcOfAbc, 0, 0, 20, 0,
      [] {
          Bytes field = unicodePathField(0x4AC8CA25, "Sender/a.txt");
          field[4] = 2;
          return field;
      }()},
     "Empf\xC3\xA4nger/a.txt",
     ZipEntryKind::File},
    {"TheCodePagesFirstByte",
     {"\x80"
      "a.txt",
      kAbc, kCrcOfAbc},
     "\xC3\x87"
     "a.txt",
     ZipEntryKind::File},
    {"TheCodePagesLastByte",
     {"\xFF"
      "a.txt",
      kAbc, kCrcOfAbc},
     "\xC2\xA0"
     "a.txt",
     ZipEntryKind::File},
    {"TheLastByteBeforeTheCodePage",
     {"\x7F"
      "a.txt",
      kAbc, kCrcOfAbc},
     "\x7F"
     "a.txt",
     ZipEntryKind::File},
};

INSTANTIATE_TEST_SUITE_P(Names, HandMadeZipTest,
                         ::testing::Combine(::testing::ValuesIn(kReaders),
                                            ::testing::ValuesIn(kNamesInTheCodePage)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace halvenmark::catalogue
