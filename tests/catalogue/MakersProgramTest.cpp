// The maker's updater program as a source of firmware: its images and pictures are taken by the
// store's ids, checked as a pack's, and held to what independent readers take from the same
// programs (icoutils' wrestool on Linux, Windows' own resource functions under wine). Programs
// that are damaged or are not the maker's are refused with one line, and nothing is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/FirmwareCommands.h"
#include "catalogue/ImageCodec.h"
#include "catalogue/Sha256.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/StoreWithPack.h"
#include "catalogue/pack/BoundedFile.h"
#include "catalogue/pack/FirmwarePack.h"
#include "catalogue/pack/PeResources.h"
#include "resources/EmbeddedResources.h"
#include "sim/RouteCoverage.h"
#include "support/PackFixtures.h"
#include "support/PeBuilder.h"
#include "support/RigFixture.h"
#include "support/TempFolder.h"
#include "tools/bench/Bench.h"
#include "tools/resources/Placeholders.h"
#ifdef HALVENMARK_LIBARCHIVE
#include "catalogue/pack/PackZipWriter.h"
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include "support/RunCommand.h"
#endif

namespace halvenmark {
namespace {

using namespace testing::packs;
using testing::PeBuilder;
using testing::TempFolder;

// The stand-ins for the maker's program that MinGW-w64 made from the test product images.
struct Fixture {
    const char* name;
    const char* path;
};

void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

const Fixture kFixtures[] = {{"Pe32", HALVENMARK_MAKERS_PROGRAM_32},
                             {"Pe32Plus", HALVENMARK_MAKERS_PROGRAM_64}};

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the program was made from: every image and picture of the test product set.
const std::vector<tools::PlaceholderFile>& madeFrom() {
    static const auto files = tools::makeImageSet(tools::kTestProductMarking);
    return files;
}

class MakersProgramFixtureTest : public ::testing::TestWithParam<Fixture> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(GetParam().path))
            << GetParam().path << " was not built: the tests need MinGW-w64's windres and gcc";
    }
};

TEST_P(MakersProgramFixtureTest, TakesEveryImageAndPictureByTheStoresIds) {
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(GetParam().path);
    ASSERT_TRUE(opening.pack) << opening.refusal;
    const catalogue::FirmwarePack& pack = *opening.pack;
    EXPECT_EQ(pack.name, "Halvenmark Test Updater");
    EXPECT_EQ(pack.version, "3.1.0.7");
    ASSERT_TRUE(pack.source);
    EXPECT_EQ(pack.source->program, fs::path(GetParam().path).filename().string());
    EXPECT_EQ(pack.source->fileVersion, "3, 1, 0, 7");
    EXPECT_EQ(pack.source->sha256, sha256Hex(fileBytes(GetParam().path)));
    ASSERT_EQ(pack.files.size(), madeFrom().size());
    for (const tools::PlaceholderFile& file : madeFrom()) {
        const catalogue::PackFile* taken = pack.find(file.type, file.id);
        ASSERT_NE(taken, nullptr) << catalogue::typeName(file.type) << ' ' << file.id;
        EXPECT_EQ(taken->bytes, file.bytes) << catalogue::typeName(file.type) << ' ' << file.id;
    }
}

#ifdef _WIN32

// Windows' own reader: the program mapped as an image resource file, nothing of it run.
TEST_P(MakersProgramFixtureTest, HoldsWhatWindowsOwnResourceFunctionsTake) {
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(GetParam().path);
    ASSERT_TRUE(opening.pack) << opening.refusal;
    HMODULE program =
        LoadLibraryExW(fs::path(GetParam().path).wstring().c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    for (const catalogue::PackFile& file : opening.pack->files) {
        const bool image = file.type == ResourceType::Jpg;
        HRSRC found =
            FindResourceW(program, MAKEINTRESOURCEW(file.id), image ? L"JPG" : MAKEINTRESOURCEW(2));
        ASSERT_NE(found, nullptr) << file.id;
        const auto* data =
            static_cast<const std::uint8_t*>(LockResource(LoadResource(program, found)));
        const Bytes windows(data, data + SizeofResource(program, found));
        // A bitmap resource is the picture without its 14-byte file header.
        const Bytes ours(file.bytes.begin() + (image ? 0 : 14), file.bytes.end());
        EXPECT_EQ(windows, ours) << catalogue::typeName(file.type) << ' ' << file.id;
    }
    FreeLibrary(program);
}

#else

// icoutils' wrestool: raw "JPG" resources, and bitmaps with the file header it adds itself. It
// exits 0 even when it fails, so what it says on standard error is part of the answer.
TEST_P(MakersProgramFixtureTest, HoldsWhatWrestoolTakes) {
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(GetParam().path);
    ASSERT_TRUE(opening.pack) << opening.refusal;
    TempFolder folder;
    for (const catalogue::PackFile& file : opening.pack->files) {
        const bool image = file.type == ResourceType::Jpg;
        const fs::path out = folder.path / "resource";
        const fs::path said = folder.path / "said";
        const std::string command = std::string("wrestool -x ") + (image ? "-R -t JPG" : "-t 2") +
                                    " -n " + std::to_string(file.id) + " '" + GetParam().path +
                                    "' > '" + out.string() + "' 2> '" + said.string() + "'";
        ASSERT_EQ(testing::runCommand(command).exitCode, 0) << command;
        EXPECT_EQ(fileBytes(said), Bytes()) << command;
        EXPECT_EQ(fileBytes(out), file.bytes) << catalogue::typeName(file.type) << ' ' << file.id;
    }
}

#endif

INSTANTIATE_TEST_SUITE_P(Programs, MakersProgramFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakersProgramTest, CheckSaysWhatItTakesWithTheProgramsHashAndVersion) {
    const resources::EmbeddedStore built;
    std::ostringstream out;
    ASSERT_EQ(checkFirmware(HALVENMARK_MAKERS_PROGRAM_32, built, out), kExitPackUsable)
        << out.str();
    const std::string text = out.str();
    const std::string name = fs::path(HALVENMARK_MAKERS_PROGRAM_32).filename().string();
    EXPECT_EQ(
        text.rfind("program: " + name + "  sha256 " +
                       sha256Hex(fileBytes(HALVENMARK_MAKERS_PROGRAM_32)) +
                       "\nprogram version: 3, 1, 0, 7\npack: Halvenmark Test Updater 3.1.0.7 (",
                   0),
        0u)
        << text;
    EXPECT_NE(text.find("\nJPG      400  65536  sha256 "), std::string::npos) << text;
    EXPECT_NE(text.find("\nBITMAP   300  57654  sha256 "), std::string::npos) << text;
    EXPECT_NE(text.find("\ndevices: the updater flashes 30 of the 32 devices of its catalogue"),
              std::string::npos)
        << text;
}

// The product's store refuses its placeholders; laid over it, the program's image is what the
// device gets.
TEST(MakersProgramTest, ItsImageIsWhatTheProductsStoreHandsOutAndWhatTheDeviceGets) {
    const catalogue::PackOpening opening =
        catalogue::openFirmwarePack(HALVENMARK_MAKERS_PROGRAM_64);
    ASSERT_TRUE(opening.pack) << opening.refusal;
    const resources::EmbeddedStore embedded;
    const catalogue::StoreWithPack packed(embedded, *opening.pack);
    const resources::PlaceholderRefusingStore product(packed, nullptr);
    testing::Rig rig(testing::device(0x30), &product);
    ASSERT_TRUE(rig.find());
    rig.flash();
    EXPECT_EQ(rig.view.status, "Flash Complete!");
    const std::vector<std::uint8_t> image =
        codec::decode(opening.pack->find(ResourceType::Jpg, 400)->bytes, 16384);
    EXPECT_TRUE(sim::routeWroteImage(rig.rig.device(), image, 400, rig.rig.state().IdReplyByte5));
}

TEST(MakersProgramTest, InstallKeepsWhereThePackCameFrom) {
    TempFolder folder;
    const resources::EmbeddedStore built;
    const fs::path place = folder.path / "firmware";
    std::ostringstream out;
    ASSERT_EQ(installFirmware(HALVENMARK_MAKERS_PROGRAM_64, place, built, out), kExitPackUsable)
        << out.str();
    const catalogue::PackOpening installed = catalogue::openFirmwarePack(place);
    ASSERT_TRUE(installed.pack) << installed.refusal;
    ASSERT_TRUE(installed.pack->source);
    EXPECT_EQ(installed.pack->source->program, "makers-updater-64.exe");
    EXPECT_EQ(installed.pack->source->sha256, sha256Hex(fileBytes(HALVENMARK_MAKERS_PROGRAM_64)));
    EXPECT_EQ(installed.pack->source->fileVersion, "3, 1, 0, 7");
    EXPECT_EQ(installed.pack->files.size(), madeFrom().size());
}

#ifdef HALVENMARK_LIBARCHIVE

TEST(MakersProgramTest, AZipOfTheProgramIsTakenAndOneOfTwoProgramsIsRefusedNamingThem) {
    TempFolder folder;
    const Bytes program = fileBytes(HALVENMARK_MAKERS_PROGRAM_32);
    const fs::path zip = folder.path / "updater-3.1.zip";
    std::string error;
    ASSERT_TRUE(catalogue::writeZip(
        zip, {{"Updater/ReadMe.txt", {'h', 'i'}, {}}, {"Updater/Setup.EXE", program, {}}}, error))
        << error;
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(zip);
    ASSERT_TRUE(opening.pack) << opening.refusal;
    EXPECT_EQ(opening.pack->source->program, "Setup.EXE");
    EXPECT_EQ(opening.pack->source->sha256, sha256Hex(program));

    ASSERT_TRUE(catalogue::writeZip(
        zip, {{"a/Updater.exe", program, {}}, {"b/Older.exe", program, {}}}, error));
    EXPECT_EQ(catalogue::openFirmwarePack(zip).refusal,
              "updater-3.1.zip: holds 2 programs (a/Updater.exe, b/Older.exe): give the updater "
              "the maker's updater program itself");
}

#endif

// ---- programs that are damaged or are not the maker's ---------------------------------------

using Built = PeBuilder::Built;

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A sound stand-in of two images and a picture, made byte by byte.
PeBuilder soundProgram(bool pe32Plus = false) {
    PeBuilder program(pe32Plus);
    const Bytes picture = testing::packs::picture();
    program.add({0, "JPG"}, 400, 1033, randomBytes(65536, 1))
        .add({0, "JPG"}, 1, 1033, randomBytes(656, 2))
        .add({2, ""}, 105, 1033, Bytes(picture.begin() + 14, picture.end()));
    return program;
}

struct BadProgram {
    const char* name;
    std::function<Bytes()> make;
    const char* refusal;  // after "bad.exe: "
};

void PrintTo(const BadProgram& c, std::ostream* out) {
    *out << c.name;
}

Bytes broken(const std::function<void(Built&)>& breakIt) {
    Built built = soundProgram().build();
    breakIt(built);
    return built.bytes;
}

const BadProgram kBadPrograms[] = {
    {"NotAPeFile",
     [] {
         return Bytes{'M', 'Z', 'n', 'o', 't'};
     },
     "not a Windows program"},
    {"CutShortInTheDosHeader", [] { return broken([](Built& b) { b.bytes.resize(40); }); },
     "not a Windows program"},
    {"CutShortInTheCoffHeader", [] { return broken([](Built& b) { b.bytes.resize(0x4A); }); },
     "not a Windows program (an MS-DOS one, or cut short before its PE header)"},
    {"CutShortInTheOptionalHeader",
     [] { return broken([](Built& b) { b.bytes.resize(b.optionalHeaderAt + 100); }); },
     "cut short in its optional header"},
    {"CutShortInTheSectionTable",
     [] { return broken([](Built& b) { b.bytes.resize(b.sectionTableAt + 20); }); },
     "cut short in its section table"},
    {"CutShortInTheResourceSection",
     [] { return broken([](Built& b) { b.bytes.resize(b.sectionAt + 8); }); },
     "its resource tree lies outside the file"},
    {"AResourceDirectoryOutsideTheFile",
     [] { return broken([](Built& b) { put32(b.bytes, b.resourceDirectoryAt, 0x7FFF0000); }); },
     "its resource tree lies outside the file"},
    {"AFolderThatPointsBackAtItself",
     [] { return broken([](Built& b) { put32(b.bytes, b.folders[0] + 16 + 4, 0x80000000u); }); },
     "its resource tree is damaged: a folder points back at one already read"},
    {"ATreeFourLevelsDeep",
     [] {
         return broken([](Built& b) {
             // A language entry that leads to a folder instead of a resource.
             const std::size_t language = b.folders.back() + 16;
             put32(b.bytes, language + 4,
                   0x80000000u | static_cast<std::uint32_t>(b.folders[1] - b.sectionAt));
         });
     },
     "its resource tree is damaged: it is more than three levels deep"},
    {"AnEntryCountPastTheFile",
     [] {
         return broken([](Built& b) {
             b.bytes[b.folders[0] + 14] = 0xFF;
             b.bytes[b.folders[0] + 15] = 0xFF;
         });
     },
     "its resource tree is damaged: a folder counts 65536 entries, more than the file holds"},
    {"ADataEntryPastTheFile",
     [] { return broken([](Built& b) { put32(b.bytes, b.dataEntries[0] + 4, 0x00FFFFFF); }); },
     "its resource tree is damaged: a resource's data lies outside the file"},
    {"AnImageOfAWrongSize",
     [] {
         return soundProgram().add({0, "JPG"}, 105, 1033, randomBytes(32000, 3)).build().bytes;
     },
     "JPG 105: 32000 bytes, the store's is 32768"},
    {"APictureOfAnotherForm",
     [] {
         Bytes dib = testing::packs::picture();
         dib.erase(dib.begin(), dib.begin() + 14);
         dib[14] = 8;  // 8 bits per pixel
         return soundProgram().add({2, ""}, 201, 1033, dib).build().bytes;
     },
     "BITMAP 201: a BMP picture of 8 bits per pixel, not 24"},
    {"TwoLanguagesThatDiffer",
     [] {
         return soundProgram().add({0, "JPG"}, 400, 1031, randomBytes(65536, 4)).build().bytes;
     },
     "JPG 400: its languages 1031 and 1033 hold different bytes"},
    {"NoImagesAtAll",
     [] {
         const Bytes picture = testing::packs::picture();
         return PeBuilder()
             .add({2, ""}, 105, 1033, {picture.begin() + 14, picture.end()})
             .build()
             .bytes;
     },
     "holds no firmware images (it has no \"JPG\" resources): it is not the maker's updater"},
};

class BadProgramTest : public ::testing::TestWithParam<BadProgram> {};

// Refused with its line whatever takes it: checked, installed (nothing is), or given to the
// bench (which ends before its start-up, so no adapter is ever opened).
TEST_P(BadProgramTest, IsRefusedWithItsLineAndNothingIsInstalled) {
    TempFolder folder;
    const fs::path program = folder.path / "bad.exe";
    write(program, GetParam().make());
    EXPECT_EQ(catalogue::openFirmwarePack(program).refusal,
              std::string("bad.exe: ") + GetParam().refusal);

    const resources::EmbeddedStore built;
    std::ostringstream out;
    EXPECT_EQ(installFirmware(program, folder.path / "firmware", built, out), kExitPackRefused);
    EXPECT_FALSE(fs::exists(folder.path / "firmware")) << out.str();

    std::ostringstream benchOut;
    std::ostringstream benchErr;
    bench::BenchOptions options;
    options.firmware = program.string();
    options.actions = {{"find", kFindDeviceButton}};
    EXPECT_EQ(bench::runBench(options, benchOut, benchErr), bench::kExitUsage);
    EXPECT_EQ(benchOut.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadProgramTest, ::testing::ValuesIn(kBadPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakersProgramTest, IdenticalCopiesInTwoLanguagesAreOneAndPe32PlusReadsAsPe32) {
    for (const bool pe32Plus : {false, true}) {
        Built built = soundProgram(pe32Plus)
                          .add({0, "jpg"}, 2, 1033, randomBytes(960, 5))
                          .add({0, "jpg"}, 2, 1031, randomBytes(960, 5))
                          .build();
        TempFolder folder;
        write(folder.path / "updater.exe", built.bytes);
        const catalogue::PackOpening opening =
            catalogue::openFirmwarePack(folder.path / "updater.exe");
        ASSERT_TRUE(opening.pack) << opening.refusal;
        EXPECT_EQ(opening.pack->files.size(), 4u);
        EXPECT_EQ(opening.pack->find(ResourceType::Jpg, 2)->bytes, randomBytes(960, 5));
        EXPECT_EQ(opening.pack->find(ResourceType::Bitmap, 105)->bytes, testing::packs::picture());
        EXPECT_EQ(opening.pack->version, "unknown");
        EXPECT_EQ(opening.pack->name, "updater");
    }
}

TEST(MakersProgramTest, AFileOverTheBoundIsRefusedBeforeItIsRead) {
    TempFolder folder;
    const fs::path program = folder.path / "huge.exe";
    write(program, Bytes{'M', 'Z'});
    fs::resize_file(program, catalogue::kLargestFirmwareSourceBytes + 1);
    EXPECT_EQ(catalogue::openFirmwarePack(program).refusal,
              "huge.exe: larger than the 64 MiB the updater reads of a firmware pack or program");
}

}  // namespace
}  // namespace halvenmark
