// Firmware packs as zip archives: read into memory without unpacking anything, refused on a
// name that leads out of the pack, on a link, and on an entry that unpacks beyond its slot.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "catalogue/pack/FirmwarePack.h"
#include "catalogue/pack/PackZipWriter.h"
#include "support/PackFixtures.h"
#include "support/TempFolder.h"

namespace halvenmark {
namespace {

using namespace testing::packs;
using testing::TempFolder;

std::vector<catalogue::ZipEntryToWrite> zipEntries(const std::map<std::string, Bytes>& files,
                                                   const std::string& folder = "") {
    std::vector<catalogue::ZipEntryToWrite> entries;
    for (const auto& [path, bytes] : files)
        entries.push_back({folder + path, bytes, {}});
    return entries;
}

catalogue::PackOpening openZip(const TempFolder& folder,
                               const std::vector<catalogue::ZipEntryToWrite>& entries) {
    const fs::path zip = folder.path / "pack.zip";
    std::string error;
    EXPECT_TRUE(catalogue::writeZip(zip, entries, error)) << error;
    return catalogue::openFirmwarePack(zip);
}

TEST(FirmwarePackZipTest, AZipOfThePackOrOfItsFolderIsTakenAndNothingIsUnpacked) {
    TempFolder folder;
    for (const std::string top : {"", "receivers-2026.12/"}) {
        const catalogue::PackOpening opening = openZip(folder, zipEntries(soundPack(), top));
        ASSERT_TRUE(opening.pack) << top << ": " << opening.refusal;
        EXPECT_EQ(opening.pack->find(ResourceType::Jpg, 400)->bytes, soundPack().at("jpg/400.bin"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

// A pack as Windows users zip it: PowerShell 5.1 separates its folders with "\\", and the folder
// it sits in may be named in any language.
TEST(FirmwarePackZipTest, AZipMadeOnWindowsIsTaken) {
    TempFolder folder;
    std::vector<catalogue::ZipEntryToWrite> entries;
    for (const auto& [path, bytes] : soundPack()) {
        std::string name = "Empf\xC3\xA4nger-2027.01\\" + path;
        std::replace(name.begin(), name.end(), '/', '\\');
        entries.push_back({name, bytes, {}});
    }
    const catalogue::PackOpening opening = openZip(folder, entries);
    ASSERT_TRUE(opening.pack) << opening.refusal;
    EXPECT_EQ(opening.pack->find(ResourceType::Jpg, 400)->bytes, soundPack().at("jpg/400.bin"));
}

// An entry damaged on its way is named once, before what is wrong with it.
TEST(FirmwarePackZipTest, ADamagedEntryIsNamedOnce) {
    TempFolder folder;
    const fs::path zip = folder.path / "pack.zip";
    std::string error;
    ASSERT_TRUE(catalogue::writeZip(zip, zipEntries(soundPack()), error)) << error;
    std::ifstream in(zip, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // A byte of the entry's data, after its local header: 30 bytes, its name and its extra fields.
    const std::string name = "jpg/400.bin";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const auto extra = static_cast<std::ptrdiff_t>(*(at - 2) | *(at - 1) << 8);
    *(at + static_cast<std::ptrdiff_t>(name.size()) + extra + 8) ^= 0xFF;
    write(zip, bytes);
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(zip);
    EXPECT_FALSE(opening.pack);
    EXPECT_TRUE(opening.damaged);
    EXPECT_NE(opening.refusal.find("jpg/400.bin: damaged: it does not unpack to what the archive "
                                   "lists"),
              std::string::npos)
        << opening.refusal;
    EXPECT_EQ(opening.refusal.find(name), opening.refusal.rfind(name)) << opening.refusal;
}

struct BrokenZip {
    const char* name;
    std::function<void(std::vector<catalogue::ZipEntryToWrite>& entries)> breakIt;
    const char* refusal;
};

// Failures name the case, not its bytes.
void PrintTo(const BrokenZip& c, std::ostream* out) {
    *out << c.name;
}

const BrokenZip kBrokenZips[] = {
    {"AnEntryWithDotDot",
     [](auto& entries) {
         entries.push_back({"jpg/../../evil.bin", Bytes(4), {}});
     },
     "jpg/../../evil.bin: a name that leads out of the pack"},
    {"AnAbsoluteEntry",
     [](auto& entries) {
         entries.push_back({"/etc/evil", Bytes(4), {}});
     },
     "/etc/evil: a name that leads out of the pack"},
    {"ASymbolicLink",
     [](auto& entries) {
         entries.push_back({"jpg/100.bin", {}, "/etc/passwd"});
     },
     "jpg/100.bin: a link: a pack in a zip holds files and folders only"},
    {"AZipBomb",
     [](auto& entries) {
         // 16 MiB of zeros packs into some 16 KiB; no more than its slot is ever unpacked.
         entries.erase(entries.begin());
         entries.push_back({"jpg/1.bin", Bytes(16 << 20), {}});
     },
     "jpg/1.bin: larger than the 656 bytes a pack's file of that name may hold"},
    {"AFileTwice", [](auto& entries) { entries.push_back(entries.front()); },
     "jpg/1.bin: in the pack twice"},
};

class BrokenZipTest : public ::testing::TestWithParam<BrokenZip> {};

TEST_P(BrokenZipTest, IsRefusedNamingTheEntry) {
    TempFolder folder;
    auto entries = zipEntries(soundPack());
    GetParam().breakIt(entries);
    const catalogue::PackOpening opening = openZip(folder, entries);
    EXPECT_FALSE(opening.pack);
    EXPECT_EQ(opening.refusal, GetParam().refusal);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenZipTest, ::testing::ValuesIn(kBrokenZips),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a zip whose every entry lies in one folder is a zip of the pack's folder: files under two
// top folders, or beside the folder, are no one pack, whichever of them holds a manifest.
struct SpreadZip {
    const char* name;
    std::function<std::string(const std::string& path)> placeOf;  // the entry's name for a path
    const char* refusal;
};

void PrintTo(const SpreadZip& c, std::ostream* out) {
    *out << c.name;
}

const SpreadZip kSpreadZips[] = {
    {"UnderTwoTopFolders",
     [](const std::string& path) {
         return (path == "manifest.txt" || path == "jpg/400.bin" ? "a/" : "b/") + path;
     },
     "b/jpg/1.bin: not a file of a firmware pack (manifest.txt, jpg/ID.bin, pictures/ID.bmp)"},
    {"AFileBesideThePacksFolder",
     [](const std::string& path) { return path == "jpg/1.bin" ? "1.bin" : "pack/" + path; },
     "1.bin: not a file of a firmware pack (manifest.txt, jpg/ID.bin, pictures/ID.bmp)"},
    {"ThePackBesideAFolderOfItsOwn",
     [](const std::string& path) {
         return path == "pictures/105.bmp" ? "other/pictures/105.bmp" : "pack/" + path;
     },
     "pack/jpg/1.bin: not a file of a firmware pack (manifest.txt, jpg/ID.bin, pictures/ID.bmp)"},
};

class SpreadZipTest : public ::testing::TestWithParam<SpreadZip> {};

TEST_P(SpreadZipTest, IsNotTakenAsOnePack) {
    TempFolder folder;
    std::vector<catalogue::ZipEntryToWrite> entries;
    for (const auto& [path, bytes] : soundPack())
        entries.push_back({GetParam().placeOf(path), bytes, {}});
    const catalogue::PackOpening opening = openZip(folder, entries);
    EXPECT_FALSE(opening.pack);
    EXPECT_EQ(opening.refusal, GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpreadZipTest, ::testing::ValuesIn(kSpreadZips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwarePackZipTest, AFileThatIsNoZipIsRefused) {
    TempFolder folder;
    write(folder.path / "pack.zip", std::string("not an archive"));
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(folder.path / "pack.zip");
    EXPECT_FALSE(opening.pack);
    EXPECT_EQ(opening.refusal.rfind("pack.zip: ", 0), 0u) << opening.refusal;
}

// A download still running: the zip cut short at any length is refused with its one line, as a
// damaged download, and never throws; it is read once, so no two reads of it can disagree.
TEST(FirmwarePackZipTest, AZipCutShortAnywhereIsRefusedAsADamagedDownload) {
    TempFolder folder;
    const fs::path zip = folder.path / "pack.zip";
    std::string error;
    ASSERT_TRUE(catalogue::writeZip(zip, zipEntries(soundPack(), "pack/"), error)) << error;
    std::ifstream in(zip, std::ios::binary);
    const Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t length = 1; length < whole.size(); length += 331) {
        write(zip, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        catalogue::PackOpening opening;
        ASSERT_NO_THROW(opening = catalogue::openFirmwarePack(zip)) << length;
        EXPECT_FALSE(opening.pack) << length;
        EXPECT_NE(opening.refusal, "") << length;
        EXPECT_TRUE(opening.damaged || length < 4) << length << ": " << opening.refusal;
    }
}

}  // namespace
}  // namespace halvenmark
