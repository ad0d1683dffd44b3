// The two zip readers held to each other: libarchive's, which Linux uses, and the program's own
// over zlib, which Windows uses. Each reads the same archives to the same entries and bytes,
// reads no more of an entry than asked for, and refuses what is no zip or is damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/pack/PackZipWriter.h"
#include "catalogue/pack/ZipArchive.h"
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

// What the program's own reader checks beyond what the archive's structure shows.
class ZlibZipTest : public ::testing::Test {
  protected:
    // A zip of one stored entry, byte by byte as the format lays it out: local header, data,
    // central directory entry, end record.
    static Bytes storedZip(const std::string& name, const Bytes& data, std::uint32_t crc) {
        Bytes zip;
        auto put16 = [&zip](unsigned value) {
            zip.push_back(static_cast<std::uint8_t>(value));
            zip.push_back(static_cast<std::uint8_t>(value >> 8));
        };
        auto put32 = [&put16](std::uint32_t value) {
            put16(value & 0xFFFF);
            put16(value >> 16);
        };
        const auto size = static_cast<std::uint32_t>(data.size());
        put32(0x04034b50);
        put16(20), put16(0), put16(0), put16(0), put16(0);
        put32(crc), put32(size), put32(size);
        put16(static_cast<unsigned>(name.size())), put16(0);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), data.begin(), data.end());
        const auto directoryAt = static_cast<std::uint32_t>(zip.size());
        put32(0x02014b50);
        put16(20), put16(20), put16(0), put16(0), put16(0), put16(0);
        put32(crc), put32(size), put32(size);
        put16(static_cast<unsigned>(name.size())), put16(0), put16(0), put16(0), put16(0);
        put32(0), put32(0);
        zip.insert(zip.end(), name.begin(), name.end());
        const auto directoryBytes = static_cast<std::uint32_t>(zip.size()) - directoryAt;
        put32(0x06054b50);
        put16(0), put16(0), put16(1), put16(1);
        put32(directoryBytes), put32(directoryAt);
        put16(0);
        return zip;
    }

    static std::string readOne(const Bytes& zipBytes, Bytes& read) {
        std::string error;
        const auto archive = openZipWithZlib(zipBytes, error);
        if (!archive) {
            return error;
        }
        ZipEntry entry;
        if (!archive->next(entry) || !archive->read(read, 1 << 20)) {
            return archive->error();
        }
        return "";
    }
};

constexpr std::uint32_t kCrcOfAbc = 0x352441C2;

TEST_F(ZlibZipTest, ReadsAStoredEntryAndChecksItsCrc) {
    Bytes read;
    EXPECT_EQ(readOne(storedZip("a.txt", {'a', 'b', 'c'}, kCrcOfAbc), read), "");
    EXPECT_EQ(read, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(readOne(storedZip("a.txt", {'a', 'b', 'd'}, kCrcOfAbc), read),
              "a.txt: damaged (its CRC is not the directory's)");
}

TEST_F(ZlibZipTest, RefusesOffsetsThatLeaveTheFile) {
    Bytes zip = storedZip("a.txt", {'a', 'b', 'c'}, kCrcOfAbc);
    Bytes read;
    Bytes farHeader = zip;
    farHeader[farHeader.size() - 22 - 5 - 4] = 0x7F;  // the entry's local header offset
    EXPECT_EQ(readOne(farHeader, read), "a.txt: its local header is missing");
    Bytes farDirectory = zip;
    farDirectory[farDirectory.size() - 3] = 0x7F;  // the central directory's offset
    EXPECT_EQ(readOne(farDirectory, read), "its central directory lies outside the file");
}

}  // namespace
}  // namespace halvenmark::catalogue
