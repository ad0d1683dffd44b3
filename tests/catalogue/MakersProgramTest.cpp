// The maker's updater program as a source of firmware: its images and pictures are taken by the
// store's ids, checked as a pack's, and held to what independent readers take from the same
// programs (icoutils' wrestool on Linux, Windows' own resource functions under wine). Programs
// that are damaged or are not the maker's are refused with one line, and nothing is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/FirmwareCommands.h"
#include "app/FirmwareDialog.h"
#include "app/FirmwareInUse.h"
#include "catalogue/ImageCodec.h"
#include "catalogue/Sha256.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/StoreWithPack.h"
#include "catalogue/pack/BoundedFile.h"
#include "catalogue/pack/FirmwarePack.h"
#include "catalogue/pack/PeResources.h"
#include "protocol/Messages.h"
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
    EXPECT_EQ(pack.source->fileVersion, "3.1.0.7");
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
    EXPECT_EQ(text.rfind("program: " + name + "  sha256 " +
                             sha256Hex(fileBytes(HALVENMARK_MAKERS_PROGRAM_32)) +
                             "\nprogram version: 3.1.0.7\npack: Halvenmark Test Updater 3.1.0.7 (",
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
    EXPECT_EQ(installed.pack->source->fileVersion, "3.1.0.7");
    EXPECT_EQ(installed.pack->files.size(), madeFrom().size());

    // One installed by an earlier updater recorded the version as the program writes it.
    const fs::path manifest = place / catalogue::kPackManifestName;
    const Bytes bytes = fileBytes(manifest);
    std::string text(bytes.begin(), bytes.end());
    const auto at = text.find("3.1.0.7\n", text.find("from-program-version "));
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 7, "3, 1, 0, 7");
    std::ofstream(manifest, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(catalogue::openFirmwarePack(place).pack->source->fileVersion, "3.1.0.7");
}

// A FileVersion of numbers is shown with dots, however the program separates them; any other
// text as the program has it.
TEST(MakersProgramTest, AProgramsVersionIsShownAsPeopleReadIt) {
    const std::pair<const char*, const char*> versions[] = {{"3, 1, 0, 7", "3.1.0.7"},
                                                            {"3,1,0,7", "3.1.0.7"},
                                                            {"2.6", "2.6"},
                                                            {"12", "12"},
                                                            {"3, 1 beta", "3, 1 beta"},
                                                            {", 3", ", 3"},
                                                            {"3,", "3,"},
                                                            {"3,,1", "3,,1"},
                                                            {"", ""}};
    for (const auto& [written, shown] : versions) {
        EXPECT_EQ(catalogue::versionAsPeopleRead(written), shown) << written;
    }
}

#ifdef HALVENMARK_LIBARCHIVE

TEST(MakersProgramTest, AZipOfTheProgramIsTaken) {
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

Bytes broken(const std::function<void(Built&)>& breakIt, PeBuilder program = soundProgram()) {
    Built built = program.build();
    breakIt(built);
    return built.bytes;
}

// Bytes after the last section, where a signed program keeps its signature: not in any section.
constexpr std::size_t kSignatureBytes = 70000;

void addSignature(Built& built) {
    built.bytes.resize(built.bytes.size() + kSignatureBytes, 0x5A);
}

// The size of the resource section's raw data, as its header says.
std::uint32_t resourceSectionRawBytes(const Built& built) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::uint32_t{built.bytes[built.sectionTableAt + 16 + i]} << (8 * i);
    return size;
}

// As UPX leaves a program: the tree in a section of its own, the images' data in a section that
// has no bytes in the file (UPX0) until the program unpacks itself; named so, or with other names
// and UPX's marker in the headers.
Bytes compressedWithUpx(bool upxSectionNames) {
    Built built = soundProgram()
                      .section(upxSectionNames ? "UPX0" : ".text", {}, 0x40000)
                      .section(upxSectionNames ? "UPX1" : ".data", randomBytes(4096, 5), 4096)
                      .build();
    for (std::size_t i = 0; i < built.dataEntries.size(); ++i)
        put32(built.bytes, built.dataEntries[i],
              built.otherSectionRvas[0] + 0x10000 * static_cast<std::uint32_t>(i));
    if (!upxSectionNames) {
        const char marker[] = "3.96\0UPX!";  // its version, then its marker
        std::copy(marker, marker + sizeof marker - 1, built.bytes.begin() + 0x3D0);
    }
    return built.bytes;
}

const char* const kCompressedRefusal =
    "compressed with the executable packer UPX, which hides its resources: unpack it with upx -d, "
    "then give the updater the unpacked program";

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
    // The first type's folder two bytes into the root: its counts are the root's id count and
    // the low half of the first entry's name offset.
    {"AFolderThatPointsIntoAnEarlierOne",
     [] {
         return broken([](Built& b) {
             const auto root = static_cast<std::uint32_t>(b.folders[0] - b.sectionAt);
             put32(b.bytes, b.folders[0] + 16 + 4, 0x80000000u | (root + 2));
         });
     },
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
    // JPG 400 moved to start 100 bytes before its section's raw data ends: the rest of it would be
    // the signature's bytes.
    {"ADataEntryPastItsSectionIntoASignature",
     [] {
         return broken([](Built& b) {
             addSignature(b);
             put32(b.bytes, b.dataEntries[1], b.sectionRva + resourceSectionRawBytes(b) - 100);
         });
     },
     "its resource tree is damaged: a resource's data lies outside the file"},
    // The type "JPG" named by a string that starts at the section's last two bytes.
    {"ANameThatRunsPastTheTreeIntoASignature",
     [] {
         return broken([](Built& b) {
             addSignature(b);
             const std::uint32_t last = resourceSectionRawBytes(b) - 2;
             b.bytes[b.sectionAt + last] = 100;
             put32(b.bytes, b.folders[0] + 16, 0x80000000u | last);
         });
     },
     "its resource tree is damaged: a name lies outside the file"},
    // A name of four characters that starts eight bytes before the section's raw data ends: its
    // count fits, its last character would be the signature's.
    {"ANameWhoseLastCharacterRunsPastTheTree",
     [] {
         return broken([](Built& b) {
             addSignature(b);
             const std::uint32_t at = resourceSectionRawBytes(b) - 8;
             b.bytes[b.sectionAt + at] = 4;
             b.bytes[b.sectionAt + at + 1] = 0;
             put32(b.bytes, b.folders[0] + 16, 0x80000000u | at);
         });
     },
     "its resource tree is damaged: a name lies outside the file"},
    {"CutShortInALaterSectionHeader",
     [] {
         return broken([](Built& b) { b.bytes.resize(b.sectionTableAt + 40 + 20); },
                       soundProgram().section(".data", Bytes(512, 1), 512));
     },
     "cut short in its section table"},
    {"ANameLongerThanAnyResourcesName",
     [] {
         return soundProgram()
             .add({0, "JPG"}, {0, std::string(catalogue::kLongestResourceName + 1, 'N')}, 1033, {1})
             .build()
             .bytes;
     },
     "its resource tree is damaged: a name of 257 characters, longer than the 256 of any real "
     "resource"},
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
    {"ImagesOfNoDeviceBesideAKnownPicture",
     [] {
         const Bytes picture = testing::packs::picture();
         return PeBuilder()
             .add({0, "JPG"}, 1, 1033, randomBytes(656, 2))
             .add({0, "JPG"}, 900, 1033, randomBytes(32768, 3))
             .add({2, ""}, 105, 1033, {picture.begin() + 14, picture.end()})
             .build()
             .bytes;
     },
     "holds no firmware images of the updater's devices (its \"JPG\" resources are 1, 900)"},
    {"TwoCopiesOfAWrongSizeThatDiffer",
     [] {
         return soundProgram()
             .add({0, "JPG"}, 105, 1031, randomBytes(40000, 3))
             .add({0, "JPG"}, 105, 1033, randomBytes(40000, 4))
             .build()
             .bytes;
     },
     "JPG 105: 40000 bytes, the store's is 32768"},
    {"MoreCopiesThanAnyProgramCarries",
     [] {
         PeBuilder program = soundProgram();
         for (std::uint16_t language = 0; language < 33; ++language)
             program.add({0, "JPG"}, 105, language, randomBytes(32768, 7));
         return program.build().bytes;
     },
     "JPG 105: held in more than 32 different copies (languages), more than any program "
     "carries"},
    {"CompressedWithUpx", [] { return compressedWithUpx(true); }, kCompressedRefusal},
    {"CompressedWithUpxByItsMarker", [] { return compressedWithUpx(false); }, kCompressedRefusal},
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

// ---- what the owner is told ------------------------------------------------------------------

// A program without images, as a driver's setup is.
Bytes driverSetup() {
    return PeBuilder().add({16, ""}, 1, 1033, randomBytes(92, 8)).build().bytes;
}

// A version resource of the fixed file information alone: "4.2.0.7".
Bytes versionResource() {
    Bytes bytes(92, 0);
    bytes[0] = 92;
    bytes[2] = 52;
    const std::u16string key = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i)
        bytes[6 + 2 * i] = static_cast<std::uint8_t>(key[i]);
    put32(bytes, 40, 0xFEEF04BD);
    put32(bytes, 48, 0x00040002);
    put32(bytes, 52, 0x00000007);
    return bytes;
}

PeBuilder makersProgramOfVersion() {
    return soundProgram().add({16, ""}, 1, 1033, versionResource());
}

Bytes dibOf(Bytes picture) {
    picture.erase(picture.begin(), picture.begin() + 14);
    return picture;
}

struct ToldOwner {
    const char* name;
    const char* file;
    std::function<Bytes()> make;
    std::string said;  // the box's first paragraph
};

void PrintTo(const ToldOwner& c, std::ostream* out) {
    *out << c.name;
}

std::string unknownEdition(const std::string& reason) {
    return std::string(text::kUnknownEdition) + "4.2.0.7" + std::string(text::kUnknownEditionBut) +
           reason + ". " + std::string(text::kUnknownEditionAdvice);
}

const ToldOwner kToldOwner[] = {
    {"AnImageOfAnotherSize", "Updater.exe",
     [] {
         return makersProgramOfVersion().add({0, "JPG"}, 105, 1033, Bytes(32000, 3)).build().bytes;
     },
     unknownEdition("its firmware image 105 holds 32000 bytes, where the updater's holds 32768")},
    {"APictureOfAnotherSize", "Updater.exe",
     [] {
         Bytes dib = dibOf(testing::packs::picture());
         dib.resize(dib.size() - 480 * 20);  // 20 rows fewer
         return makersProgramOfVersion().add({2, ""}, 201, 1033, dib).build().bytes;
     },
     unknownEdition("its device picture 201 is not a picture of 160 by 120 dots in 24-bit colour, "
                    "as the updater's are")},
    {"APictureOfAnotherForm", "Updater.exe",
     [] {
         Bytes dib = dibOf(testing::packs::picture());
         dib[14] = 8;  // 8 bits per pixel
         return makersProgramOfVersion().add({2, ""}, 201, 1033, dib).build().bytes;
     },
     unknownEdition("its device picture 201 is not a picture of 160 by 120 dots in 24-bit colour, "
                    "as the updater's are")},
    {"ImagesOfNoDevice", "Updater.exe",
     [] {
         return PeBuilder()
             .add({0, "JPG"}, 900, 1033, Bytes(32768, 3))
             .add({2, ""}, 105, 1033, dibOf(testing::packs::picture()))
             .add({16, ""}, 1, 1033, versionResource())
             .build()
             .bytes;
     },
     unknownEdition("none of its firmware images is one that a device the updater knows takes (it "
                    "numbers them 900)")},
    {"CompressedWithUpx", "Updater.exe", [] { return compressedWithUpx(true); },
     std::string(text::kProgramCompressed)},
    {"ADownloadCutShort", "Updater.exe",
     [] {
         Bytes cut = makersProgramOfVersion().build().bytes;
         cut.resize(cut.size() / 2);
         return cut;
     },
     std::string(text::kFirmwareDamaged)},
    {"MoreCopiesThanAnyProgramCarries", "Updater.exe",
     [] {
         PeBuilder program = makersProgramOfVersion();
         for (std::uint16_t language = 0; language < 33; ++language)
             program.add({0, "JPG"}, 105, language, randomBytes(32768, 7));
         return program.build().bytes;
     },
     std::string(text::kNotFirmware)},
    {"AnotherProgram", "Setup.exe", [] { return driverSetup(); }, std::string(text::kNotFirmware)},
    {"NotAProgram", "notes.txt",
     [] {
         return Bytes{'h', 'i'};
     },
     std::string(text::kNotFirmware)},
};

class ToldOwnerTest : public ::testing::TestWithParam<ToldOwner> {};

// What the firmware dialog's box says first, in both windows, of a file it cannot use.
TEST_P(ToldOwnerTest, TheBoxSaysWhatTheFileIsAndWhatToDo) {
    TempFolder folder;
    const fs::path file = folder.path / GetParam().file;
    write(file, GetParam().make());
    const resources::EmbeddedStore embedded;
    FirmwareInUse firmware{embedded, {}, false, {folder.path / "firmware"}};
    const FirmwareDialog dialog{firmware, folder.path / "firmware", folder.path / "last-folder"};
    const FirmwareDialog::Offer offer = dialog.check(file);
    EXPECT_FALSE(offer.usable());
    EXPECT_EQ(offer.text.substr(0, offer.text.find("\n\n")), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToldOwnerTest, ::testing::ValuesIn(kToldOwner),
                         [](const auto& info) { return std::string(info.param.name); });

// The same program given with --firmware, or installed and now refused, stops the updater with
// its box: that box says what the program is and what to do in the same words, never to fetch
// again a program that is whole (a packed one, one of an edition the updater does not know).
TEST(MakersProgramTest, TheRefusedFirmwareBoxSaysWhatAWholeProgramIs) {
    for (const ToldOwner& c : kToldOwner) {
        if (c.said == text::kFirmwareDamaged || c.said == text::kNotFirmware) {
            continue;  // a file damaged or of another kind: the pack's own advice holds
        }
        TempFolder folder;
        const fs::path file = folder.path / c.file;
        write(file, c.make());
        const FirmwareChoice choice = chooseFirmware(file, {});
        ASSERT_TRUE(choice.refused()) << c.name;
        const std::string box = packRefusalMessage(choice);
        EXPECT_NE(box.find(c.said), std::string::npos) << c.name << ": " << box;
        EXPECT_EQ(box.find(text::kPackRefusedAdvice), std::string::npos) << c.name << ": " << box;
    }
}

// A program packed with its resources left as they were (UPX's --compress-resources=0) is read.
TEST(MakersProgramTest, AProgramCompressedWithItsResourcesLeftReadableIsTaken) {
    TempFolder folder;
    write(folder.path / "Updater.exe", soundProgram()
                                           .section("UPX0", {}, 0x40000)
                                           .section("UPX1", randomBytes(4096, 5), 4096)
                                           .build()
                                           .bytes);
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(folder.path / "Updater.exe");
    ASSERT_TRUE(opening.pack) << opening.refusal;
    EXPECT_EQ(opening.pack->files.size(), 3u);
}

// ---- programs made to hurt the reader --------------------------------------------------------

// The most the reader may take to refuse a crafted program: generous, for a loaded machine and
// the sanitizers' builds; the faults these guard against took minutes and gigabytes.
constexpr auto kRefusalTime = std::chrono::seconds(2);
constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr std::size_t kRefusalMemoryBeyondTheFile = 8 * kMebibyte;
#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer keeps freed blocks aside for a while and pads every one: the buffer that grows
// as the file is read takes a few times its size.
constexpr std::size_t kMemoryFactor = 3;
#else
constexpr std::size_t kMemoryFactor = 1;
#endif

// The most copies a tree of the reader's most entries holds of one resource: one type, one name;
// beside the sound program's resources, one name more.
constexpr std::size_t kMostLeaves = catalogue::kMostResourceEntries - 2;
constexpr std::size_t kMostLeavesBesideASoundProgram = catalogue::kMostResourceEntries - 9;

struct CraftedProgram {
    const char* name;
    std::function<Bytes()> make;
    const char* refusal;  // after "crafted.exe: "
};

void PrintTo(const CraftedProgram& c, std::ostream* out) {
    *out << c.name;
}

const CraftedProgram kCraftedPrograms[] = {
    // Every leaf once copied both names: 4 GB for a file of 263 KB.
    {"LongNamesOverManyLeaves",
     [] {
         return PeBuilder()
             .addCopies({0, std::string(65535, 'T')}, {0, std::string(65535, 'N')}, 0, kMostLeaves,
                        randomBytes(16, 1))
             .build()
             .bytes;
     },
     "its resource tree is damaged: a name of 65535 characters, longer than the 256 of any real "
     "resource"},
    // Every copy was compared with the first before the size was looked at: minutes.
    {"ManyLanguagesOfOneLargeImageAtOnePlace",
     [] {
         return soundProgram()
             .addCopies({0, "JPG"}, {105, ""}, 0, kMostLeavesBesideASoundProgram,
                        Bytes(4 * kMebibyte, 0))
             .build()
             .bytes;
     },
     "JPG 105: 4194304 bytes, the store's is 32768"},
    {"ManyLanguagesOfOneLargePictureAtOnePlace",
     [] {
         return soundProgram()
             .addCopies({2, ""}, {201, ""}, 0, kMostLeavesBesideASoundProgram,
                        Bytes(4 * kMebibyte, 0))
             .build()
             .bytes;
     },
     "BITMAP 201: 4194318 bytes, the store's is 57654"},
    // A refusal names a few of the ids, not thousands.
    {"ThousandsOfImagesOfNoDevice",
     [] {
         PeBuilder program;
         for (std::uint16_t id = 1000; id < 1000 + 4000; ++id)
             program.add({0, "JPG"}, id, 1033, {1});
         return program.build().bytes;
     },
     "holds no firmware images of the updater's devices (its \"JPG\" resources are 1000, 1001, "
     "1002, 1003, 1004, 1005, 1006, 1007 and 3992 more)"},
    // Folders checked against each other for overlaps, one pair at a time, were slow.
    {"AsManyFoldersAsTheBound",
     [] {
         PeBuilder program;
         for (std::uint16_t id = 0; id < catalogue::kMostResourceEntries / 2; ++id)
             program.add({0, "JPG"}, id, 1033, {1});
         return program.build().bytes;
     },
     "its resource tree is damaged: more than 16384 entries"},
};

#ifdef __linux__
// A field of /proc/self/status, in bytes ("VmRSS", "VmHWM").
std::size_t residentBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}
#endif

class CraftedProgramTest : public ::testing::TestWithParam<CraftedProgram> {};

TEST_P(CraftedProgramTest, IsRefusedAtOnceInLittleMemory) {
    TempFolder folder;
    const fs::path program = folder.path / "crafted.exe";
    write(program, GetParam().make());
#ifdef __linux__
    const std::size_t fileBytes = fs::file_size(program);
    // The peak of the process's memory starts again from what it holds now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = residentBytes("VmRSS");
#endif
    const auto start = std::chrono::steady_clock::now();
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(program);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(opening.refusal, std::string("crafted.exe: ") + GetParam().refusal);
    EXPECT_LT(took, kRefusalTime)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
#ifdef __linux__
    // The file is read whole, in a buffer that grows as it is read.
    EXPECT_LT(residentBytes("VmHWM") - before,
              kMemoryFactor * (2 * fileBytes + kRefusalMemoryBeyondTheFile))
        << "a file of " << fileBytes << " bytes";
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, CraftedProgramTest, ::testing::ValuesIn(kCraftedPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// Up to the bound, a name is read: a named resource beside the images is passed over.
TEST(MakersProgramTest, ANameAsLongAsTheBoundIsRead) {
    TempFolder folder;
    write(folder.path / "updater.exe",
          soundProgram()
              .add({0, "JPG"}, {0, std::string(catalogue::kLongestResourceName, 'N')}, 1033, {1})
              .build()
              .bytes);
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(folder.path / "updater.exe");
    ASSERT_TRUE(opening.pack) << opening.refusal;
    EXPECT_EQ(opening.pack->files.size(), 3u);
}

// However many languages point at one place, its bytes are one copy: taken, not counted as many.
TEST(MakersProgramTest, LanguagesThatShareTheirBytesAreOneCopy) {
    TempFolder folder;
    write(folder.path / "updater.exe",
          soundProgram()
              .addCopies({0, "JPG"}, {105, ""}, 0, kMostLeavesBesideASoundProgram,
                         randomBytes(32768, 9))
              .build()
              .bytes);
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(folder.path / "updater.exe");
    ASSERT_TRUE(opening.pack) << opening.refusal;
    EXPECT_EQ(opening.pack->find(ResourceType::Jpg, 105)->bytes, randomBytes(32768, 9));
}

#ifdef HALVENMARK_LIBARCHIVE

// A program in a zip is read to the bound and one byte past it. One larger is refused, never taken
// cut short at the bound: its recorded SHA-256 would be of the cut bytes. Nor is it said to be
// damaged: fetching it again would not mend it.
TEST(MakersProgramTest, AProgramInAZipLargerThanTheBoundIsRefusedNotTakenCutShort) {
    TempFolder folder;
    Bytes program = soundProgram().build().bytes;
    program.resize(catalogue::kLargestFirmwareSourceBytes + 1, 0);  // after its last section
    const fs::path zip = folder.path / "updater.zip";
    std::string error;
    ASSERT_TRUE(catalogue::writeZip(zip, {{"Updater.exe", std::move(program), {}}}, error))
        << error;
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(zip);
    EXPECT_FALSE(opening.pack);
    EXPECT_EQ(opening.refusal,
              "updater.zip: Updater.exe: larger than the 67108864 bytes the updater reads");
    EXPECT_FALSE(opening.damaged);
}

// A download's zip may hold the maker's program beside others: a driver's setup, a copy for the
// other Windows. The one that carries the images is taken; copies that carry the same images are
// one; two that carry different images are named, and neither is taken.
struct ProgramsInAZip {
    const char* name;
    std::function<std::vector<catalogue::ZipEntryToWrite>()> entries;
    const char* takenFrom;  // the program taken, or "" when refused
    const char* refusal;    // after "download.zip: "
};

void PrintTo(const ProgramsInAZip& c, std::ostream* out) {
    *out << c.name;
}

const ProgramsInAZip kProgramsInAZip[] = {
    {"TheMakersBesideADriverSetup",
     [] {
         return std::vector<catalogue::ZipEntryToWrite>{
             {"CDM-Setup.exe", driverSetup(), {}},
             {"Updater/Updater.exe", fileBytes(HALVENMARK_MAKERS_PROGRAM_32), {}}};
     },
     "Updater.exe", ""},
    {"TwoEditionsForTheTwoWindowsWithTheSameImages",
     [] {
         return std::vector<catalogue::ZipEntryToWrite>{
             {"x86/Updater.exe", fileBytes(HALVENMARK_MAKERS_PROGRAM_32), {}},
             {"x64/Updater.exe", fileBytes(HALVENMARK_MAKERS_PROGRAM_64), {}},
             {"CDM-Setup.exe", driverSetup(), {}}};
     },
     "Updater.exe", ""},
    // The same images and pictures by id, one of them of other bytes.
    {"TwoProgramsWhoseImagesDiffer",
     [] {
         return std::vector<catalogue::ZipEntryToWrite>{
             {"a/Updater.exe", soundProgram().build().bytes, {}},
             {"CDM-Setup.exe", driverSetup(), {}},
             {"b/Older.exe",
              soundProgram().add({0, "JPG"}, 400, 1033, randomBytes(65536, 4)).build().bytes,
              {}}};
     },
     "",
     "holds 2 programs that carry firmware images, and their images differ (a/Updater.exe, "
     "b/Older.exe): give the updater the one you mean, by itself"},
    // Together they are read no further than one program alone would be.
    {"TwoProgramsTogetherOverTheBound",
     [] {
         Bytes program = soundProgram().build().bytes;
         program.resize(40 * 1024 * 1024, 0);
         return std::vector<catalogue::ZipEntryToWrite>{{"a/Updater.exe", program, {}},
                                                        {"b/Updater.exe", program, {}}};
     },
     "", "its programs together hold more than the 67108864 bytes the updater reads"},
    {"NoneCarriesImages",
     [] {
         return std::vector<catalogue::ZipEntryToWrite>{{"CDM-Setup.exe", driverSetup(), {}},
                                                        {"Other.exe", driverSetup(), {}}};
     },
     "",
     "holds 2 programs (CDM-Setup.exe, Other.exe), and none of them carries the maker's firmware "
     "images"},
};

class ProgramsInAZipTest : public ::testing::TestWithParam<ProgramsInAZip> {};

TEST_P(ProgramsInAZipTest, TakesTheOneThatCarriesTheImagesOrNamesThem) {
    TempFolder folder;
    const fs::path zip = folder.path / "download.zip";
    std::string error;
    ASSERT_TRUE(catalogue::writeZip(zip, GetParam().entries(), error)) << error;
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(zip);
    if (*GetParam().takenFrom != 0) {
        ASSERT_TRUE(opening.pack) << opening.refusal;
        EXPECT_EQ(opening.pack->source->program, GetParam().takenFrom);
        EXPECT_EQ(opening.pack->files.size(), madeFrom().size());
    } else {
        EXPECT_FALSE(opening.pack);
        EXPECT_EQ(opening.refusal, std::string("download.zip: ") + GetParam().refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramsInAZipTest, ::testing::ValuesIn(kProgramsInAZip),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the programs in a zip, the maker's of another edition is said as such, not as no firmware.
TEST(MakersProgramTest, AZipWhoseMakersProgramIsOfAnotherEditionSaysSo) {
    TempFolder folder;
    const fs::path zip = folder.path / "download.zip";
    std::string error;
    ASSERT_TRUE(catalogue::writeZip(
        zip,
        {{"CDM-Setup.exe", driverSetup(), {}},
         {"Updater.exe",
          soundProgram().add({0, "JPG"}, 105, 1033, randomBytes(32000, 3)).build().bytes,
          {}}},
        error))
        << error;
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(zip);
    EXPECT_EQ(opening.refusal, "Updater.exe: JPG 105: 32000 bytes, the store's is 32768");
    EXPECT_TRUE(opening.unknownEdition);
}

#endif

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
