// Firmware packs: a pack is taken whole or refused whole, with one line naming the file and what
// is wrong; what it holds replaces the built-in images, and its bytes are the ones written.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "app/FirmwareChoice.h"
#include "app/FirmwareCommands.h"
#include "app/FirmwareFacts.h"
#include "app/FirmwareInUse.h"
#include "app/UpdaterCommandLine.h"
#include "catalogue/BitmapFormat.h"
#include "catalogue/ImageCodec.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/StoreManifest.h"
#include "catalogue/StoreWithPack.h"
#include "catalogue/pack/FirmwarePack.h"
#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"
#include "sim/RouteCoverage.h"
#include "support/PackFixtures.h"
#include "support/RigFixture.h"
#include "support/TempFolder.h"
#include "tools/bench/Bench.h"

namespace halvenmark {
namespace {

namespace fs = std::filesystem;
using namespace testing::packs;
using testing::TempFolder;

TEST(FirmwarePackTest, ASoundFolderIsTakenWithEveryFileAsRead) {
    TempFolder folder;
    const auto files = soundPack();
    writeFolder(folder.path, files);
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(folder.path);
    ASSERT_TRUE(opening.pack) << opening.refusal;
    EXPECT_EQ(opening.pack->name, "Test receivers");
    EXPECT_EQ(opening.pack->version, "2026.12");
    ASSERT_EQ(opening.pack->files.size(), 3u);
    EXPECT_EQ(opening.pack->find(ResourceType::Jpg, 400)->bytes, files.at("jpg/400.bin"));
    EXPECT_EQ(opening.pack->find(ResourceType::Bitmap, 105)->bytes, files.at("pictures/105.bmp"));
}

// Each case changes a sound pack folder; the pack is then refused with the line given.
struct BrokenFolder {
    // Names both the gtest instance, through the generator given to INSTANTIATE_TEST_SUITE_P, and
    // what PrintTo shows, so each name must be unique and a valid test name.
    const char* name;
    // Runs before the folder is written. It edits the map of relative path to bytes, and gets the
    // folder itself only for what the map cannot hold, such as a symbolic link.
    std::function<void(std::map<std::string, Bytes>& files, const fs::path& folder)> breakIt;
    const char* refusal;  // the refusal starts with it
};

// Failures name the case, not its bytes.
void PrintTo(const BrokenFolder& c, std::ostream* out) {
    *out << c.name;
}

const BrokenFolder kBrokenFolders[] = {
    {"AChangedByte", [](auto& files, auto&) { files["jpg/400.bin"][100] ^= 1; },
     "jpg/400.bin: SHA-256 "},
    {"AShortFile", [](auto& files, auto&) { files["jpg/1.bin"].pop_back(); },
     "jpg/1.bin: 655 bytes, expected 656"},
    {"ALongFile", [](auto& files, auto&) { files["jpg/1.bin"].push_back(0); },
     "jpg/1.bin: larger than the 656 bytes a pack's file of that name may hold"},
    {"AMissingFile", [](auto& files, auto&) { files.erase("jpg/1.bin"); },
     "jpg/1.bin: listed in the manifest, but missing"},
    {"AnUnlistedFile", [](auto& files, auto&) { files["jpg/100.bin"] = randomBytes(32768, 3); },
     "jpg/100.bin: not listed in the manifest"},
    {"AFileOfAnUnknownId", [](auto& files, auto&) { files["jpg/999.bin"] = Bytes(10); },
     "jpg/999.bin: the store has no JPG resource 999"},
    {"AFileNamedWithLeadingZeros", [](auto& files, auto&) { files["jpg/0100.bin"] = Bytes(10); },
     "jpg/0100.bin: '0100' is not a resource id"},
    {"AFileNamedWithNoId", [](auto& files, auto&) { files["pictures/logo.bmp"] = Bytes(10); },
     "pictures/logo.bmp: 'logo' is not a resource id"},
    {"AFileOutsideTheLayout", [](auto& files, auto&) { files["README.txt"] = Bytes(10); },
     "README.txt: not a file of a firmware pack"},
    {"AManifestLineOfAnUnknownId",
     [](auto& files, auto&) {
         // Id 999 with a well-formed 64-character hash and size 10 parses, so the refusal is that
         // the store has no such JPG resource, named by its manifest line rather than by a file.
         setManifest(files,
                     manifestText(files) + "999 JPG 10 " + std::string(64, 'a') + " product\n");
     },
     "manifest.txt:5: the store has no JPG resource 999"},
    {"APlaceholderLine",
     [](auto& files, auto&) {
         setManifest(files, replaced(manifestText(files), " product\n", " placeholder\n"));
     },
     "manifest.txt:2: jpg/1.bin is marked placeholder: a pack carries the product's images only"},
    {"ALineThatDoesNotParse",
     [](auto& files, auto&) { setManifest(files, manifestText(files) + "400 JPG lots\n"); },
     "manifest.txt:5: cannot read '400 JPG lots': a line is ID TYPE BYTES SHA256 ORIGIN"},
    {"ANegativeSize",
     [](auto& files, auto&) {
         // The minus sign makes the size unreadable, so only the "cannot read" start of the
         // refusal is checked.
         setManifest(files, replaced(manifestText(files), " 656 ", " -656 "));
     },
     "manifest.txt:2: cannot read"},
    {"AManifestThatListsTheSizeWrong",
     [](auto& files, auto&) {
         // 600 parses as a size, and the refusal sets it against the store's 656 for the resource,
         // not against the file's length.
         setManifest(files, replaced(manifestText(files), " 656 ", " 600 "));
     },
     "manifest.txt:2: jpg/1.bin is listed at 600 bytes; the store's size for it is 656"},
    {"ALineListedTwice",
     [](auto& files, auto&) {
         const std::string text = manifestText(files);
         const std::string second = text.substr(text.find('\n') + 1);
         setManifest(files, text + second.substr(0, second.find('\n') + 1));
     },
     "manifest.txt:5: jpg/1.bin is listed twice"},
    {"NoFirstLine",
     [](auto& files, auto&) {
         const std::string text = manifestText(files);
         setManifest(files, text.substr(text.find('\n') + 1));
     },
     "manifest.txt:1: the first line names the pack: pack NAME VERSION"},
    {"NoManifest", [](auto& files, auto&) { files.erase("manifest.txt"); },
     "manifest.txt: missing"},
    {"APictureOfAnotherSize", [](auto& files, auto&) { files["pictures/105.bmp"] = picture(100); },
     "pictures/105.bmp: SHA-256 "},
#ifndef _WIN32
    {"ASymbolicLinkOutOfTheFolder",
     [](auto& files, const fs::path& folder) {
         // Taken out of the map so writeFolder does not write a regular file over the link made
         // below.
         files.erase("jpg/1.bin");
         // The link is made before writeFolder runs, so its folder has to exist already.
         fs::create_directories(folder / "jpg");
         // The target is an absolute path outside the temp folder; the pack refuses the link
         // itself rather than reading what it leads to.
         fs::create_symlink("/etc/hostname", folder / "jpg/1.bin");
     },
     "jpg/1.bin: a symbolic link that leads out of the pack"},
#endif
};

class BrokenFolderTest : public ::testing::TestWithParam<BrokenFolder> {};

// Each case starts from a fresh sound pack in its own temp folder, so no case sees another's
// changes.
TEST_P(BrokenFolderTest, IsRefusedNamingTheFile) {
    TempFolder folder;
    auto files = soundPack();
    GetParam().breakIt(files, folder.path);
    writeFolder(folder.path, files);
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(folder.path);
    EXPECT_FALSE(opening.pack);
    // rfind from position 0 matches only at the start, so this checks that the refusal begins with
    // the expected text. For example, "jpg/400.bin: SHA-256 " passes whatever hashes follow.
    EXPECT_EQ(opening.refusal.rfind(GetParam().refusal, 0), 0u) << opening.refusal;
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenFolderTest, ::testing::ValuesIn(kBrokenFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the APictureOfAnotherSize case, the manifest here carries the new picture's hash. The
// hash check passes, so the refusal can only come from the picture's own form, and the whole
// refusal is compared.
TEST(FirmwarePackTest, APictureThatIsNoDevicePictureIsRefusedWhateverTheManifestSays) {
    TempFolder folder;
    auto files = soundPack();
    files["pictures/105.bmp"] = picture(100);
    // manifestLineFor gives the hash of the given bytes; the hash listed for picture() is swapped
    // for the one computed from picture(100).
    setManifest(files, replaced(manifestText(files),
                                catalogue::manifestLineFor(ResourceType::Bitmap, 105, picture(),
                                                           ResourceOrigin::Product)
                                    .sha256,
                                catalogue::manifestLineFor(ResourceType::Bitmap, 105, picture(100),
                                                           ResourceOrigin::Product)
                                    .sha256));
    writeFolder(folder.path, files);
    EXPECT_EQ(catalogue::openFirmwarePack(folder.path).refusal,
              "pictures/105.bmp: a BMP picture of 100 x 120 pixels, not 160 x 120");
}

// Built-in bitmaps are held to the rule a pack's pictures must meet. pictureProblem returns
// nullopt for an acceptable picture, and the id of any other is printed.
TEST(FirmwarePackTest, EveryBuiltInPictureIsOfTheFormAPackMustHold) {
    for (const resources::EmbeddedResource& resource : resources::embeddedResources()) {
        if (resource.type == ResourceType::Bitmap) {
            EXPECT_EQ(catalogue::pictureProblem({resource.data, resource.size}), std::nullopt)
                << "picture " << resource.id;
        }
    }
}

// The pack's images replace the built-in ones: a device whose built-in image is a placeholder is
// flashed from the pack, and its memory then holds the pack's image decoded.
TEST(FirmwarePackTest, APacksImageIsWhatTheProductsStoreHandsOutAndWhatTheDeviceGets) {
    TempFolder folder;
    writeFolder(folder.path, soundPack());
    const catalogue::FirmwarePack pack = *catalogue::openFirmwarePack(folder.path).pack;
    const resources::EmbeddedStore built;
    // StoreWithPack serves the pack's files over the built-in store, and PlaceholderRefusingStore
    // on top of it is the store the rig flashes from.
    const catalogue::StoreWithPack withPack(built, pack);
    const resources::PlaceholderRefusingStore product(withPack, nullptr);

    testing::Rig rig(testing::device(0x30), &product);
    // Find must succeed before flashing; with the built-in placeholders alone it fails, as the end
    // of this test shows.
    ASSERT_TRUE(rig.find());
    rig.flash();
    EXPECT_EQ(rig.view.status, "Flash Complete!");
    EXPECT_TRUE(rig.view.messages.empty());
    // The expected device memory is the pack's JPG 400 after decoding, not its raw bytes.
    const Bytes image = codec::decode(pack.find(ResourceType::Jpg, 400)->bytes, 16384);
    // Checks the simulated device's memory against that image for id 400, using the identity byte
    // recorded in the rig's state.
    EXPECT_TRUE(sim::routeWroteImage(rig.rig.device(), image, 400, rig.rig.state().IdReplyByte5));

    // Without the pack the same device is refused, as one without an image.
    const resources::PlaceholderRefusingStore placeholders(built, nullptr);
    // The same device, but no pack lies beneath the store, so find refuses it.
    testing::Rig without(testing::device(0x30), &placeholders);
    EXPECT_FALSE(without.find());
}

// flashableDevices counts the devices the given store can supply images for; adding the pack moves
// the count from 0 to 1.
TEST(FirmwarePackTest, ThePackDecidesHowManyDevicesTheUpdaterFlashes) {
    TempFolder folder;
    writeFolder(folder.path, soundPack());
    const resources::EmbeddedStore built;
    EXPECT_EQ(flashableDevices(built), 0);  // the repository's images are placeholders
    const catalogue::FirmwarePack pack = *catalogue::openFirmwarePack(folder.path).pack;
    // Image 400 is the Tandem A V2 Expander's, whose route writes no auxiliary image.
    EXPECT_EQ(flashableDevices(catalogue::StoreWithPack(built, pack)), 1);
}

TEST(FirmwarePackTest, TheBenchTakesAPackAsTheUpdaterDoesAndEndsWithTwoOnARefusedOne) {
    TempFolder folder;
    // benchMain takes its arguments as strings; the same string must appear in the refusal
    // expected below.
    const std::string pack = (folder.path / "pack").string();
    writeFolder(pack, soundPack());
    std::ostringstream out, err;
    EXPECT_EQ(bench::benchMain({"--refuse-placeholders", "--device", "0x30", "--firmware", pack},
                               out, err),
              0)
        << err.str();
    EXPECT_NE(out.str().find("status: Flash Complete!\n"), std::string::npos) << out.str();

    // Removing one listed file is enough for the whole pack to be refused.
    fs::remove(folder.path / "pack/jpg/1.bin");
    std::ostringstream refusedOut, refusedErr;
    // Even with --timing asked for, nothing reaches out: the bench stops at the refusal with exit
    // 2 and writes one line to err naming the pack's path.
    EXPECT_EQ(bench::benchMain({"--firmware", pack, "--timing"}, refusedOut, refusedErr), 2);
    EXPECT_EQ(refusedOut.str(), "");
    EXPECT_EQ(refusedErr.str(), "halvenmark-bench: firmware pack " + pack +
                                    " refused: jpg/1.bin: listed in the manifest, but missing\n");
}

// ---- where the updater finds a pack --------------------------------------------------------

Environment environmentOf(std::map<std::string, std::string> variables) {
    // Captures the map by value, so the returned lookup stays valid after the argument is gone.
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        // A name not in the map reads as unset (nullopt), which differs from a variable set to the
        // empty string, as the next test relies on.
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };
}

// installedPackPlaces takes the environment, whether to use the Windows layout, and the program's
// folder, and returns folders in the order they are searched.
TEST(PackPlacesTest, TheUsersPlaceComesFirstThenTheSystemsInOrder) {
    using Places = std::vector<fs::path>;
    // With only HOME set, the user's place lies under ~/.local/share, followed by the two system
    // defaults; "/opt/bin" adds nothing outside the Windows layout.
    EXPECT_EQ(installedPackPlaces(environmentOf({{"HOME", "/home/ann"}}), false, "/opt/bin"),
              (Places{"/home/ann/.local/share/halvenmark-updater/firmware",
                      "/usr/local/share/halvenmark-updater/firmware",
                      "/usr/share/halvenmark-updater/firmware"}));
    // XDG_DATA_HOME replaces the place taken from HOME, and XDG_DATA_DIRS replaces the system
    // defaults in its own order; the relative entry is dropped.
    EXPECT_EQ(installedPackPlaces(environmentOf({{"HOME", "/home/ann"},
                                                 {"XDG_DATA_HOME", "/data"},
                                                 {"XDG_DATA_DIRS", "/a:relative:/b"}}),
                                  false, ""),
              (Places{"/data/halvenmark-updater/firmware", "/a/halvenmark-updater/firmware",
                      "/b/halvenmark-updater/firmware"}));
    // In the Windows layout, the user's place is under LOCALAPPDATA, followed by a firmware folder
    // beside the program.
    EXPECT_EQ(installedPackPlaces(environmentOf({{"LOCALAPPDATA", "C:/Users/ann/AppData/Local"}}),
                                  true, "C:/Program Files/Halvenmark"),
              (Places{"C:/Users/ann/AppData/Local/Halvenmark/firmware",
                      "C:/Program Files/Halvenmark/firmware"}));
    // With no variables there is no user place, shown as an empty path; installFirmware refuses
    // such a path further down.
    EXPECT_EQ(userPackPlace(environmentOf({}), false), fs::path());
}

// The base directory rules: an empty $XDG_DATA_DIRS is as one not set, and the system's packs are
// still looked for in its default folders.
TEST(PackPlacesTest, AnEmptyListOfSystemFoldersIsTheDefaultOne) {
    using Places = std::vector<fs::path>;
    EXPECT_EQ(installedPackPlaces(environmentOf({{"HOME", "/home/ann"}, {"XDG_DATA_DIRS", ""}}),
                                  false, ""),
              (Places{"/home/ann/.local/share/halvenmark-updater/firmware",
                      "/usr/local/share/halvenmark-updater/firmware",
                      "/usr/share/halvenmark-updater/firmware"}));
}

#ifndef _WIN32
// A link at the user's place that leads nowhere (a pack folder moved away) is the user's pack,
// refused as such: the system's pack would flash other firmware than the user chose.
TEST(PackPlacesTest, ABrokenLinkAtTheUsersPlaceIsRefusedNotPassedOver) {
    TempFolder folder;
    const fs::path user = folder.path / "user", system = folder.path / "system";
    writeFolder(system, soundPack());
    // The link's target never exists, so the user's place is a dangling link rather than an absent
    // folder.
    fs::create_symlink(folder.path / "moved-away", user);
    // chooseFirmware takes the pack given for the run, if any, and the installed places in search
    // order; here none is given.
    const FirmwareChoice choice = chooseFirmware(std::nullopt, {user, system});
    // The link counts as the user's pack, so the choice stops there with a refusal instead of
    // falling through to the system's sound pack.
    EXPECT_EQ(choice.location, user);
    EXPECT_TRUE(choice.refused());
    EXPECT_NE(choice.refusal, "");
}
#endif

// A pack installed while the updater runs (by the command line, or another copy) counts from the
// next "Find Device" on, but never over the pack the run was given.
TEST(PackPlacesTest, APackGivenForTheRunStaysWhenAnotherIsInstalled) {
    TempFolder folder;
    const resources::EmbeddedStore built;
    const fs::path user = folder.path / "user", given = folder.path / "given";
    writeFolder(given, soundPack());
    // One FirmwareInUse starts from the pack given for the run and the other from what is
    // installed; the user's place is still empty.
    FirmwareInUse withGiven(built, chooseFirmware(given, {user}), true, {user});
    FirmwareInUse withInstalled(built, chooseFirmware(std::nullopt, {user}), false, {user});
    ASSERT_FALSE(withInstalled.choice().location);

    auto other = soundPack();
    // A random JPG 100 makes this pack differ from the given one. It needs its own manifest line,
    // or the pack would be refused for an unlisted file.
    other["jpg/100.bin"] = randomBytes(32768, 9);
    std::string text = manifestText(other);
    text += catalogue::formatManifestLines({catalogue::manifestLineFor(
        ResourceType::Jpg, 100, other.at("jpg/100.bin"), ResourceOrigin::Product)});
    setManifest(other, text);
    writeFolder(folder.path / "other", other);
    std::ostringstream out;
    // Install checks the pack first; kExitPackUsable means it was taken and put at the user's
    // place.
    ASSERT_EQ(installFirmware(folder.path / "other", user, built, out), kExitPackUsable)
        << out.str();

    // True only when the image found for JPG 100 equals the installed pack's bytes.
    const auto holdsTheInstalledImage = [&other](const FirmwareInUse& firmware) {
        const auto image = firmware.find(ResourceType::Jpg, 100);
        const Bytes& installed = other.at("jpg/100.bin");
        return image &&
               std::equal(image->begin(), image->end(), installed.begin(), installed.end());
    };
    // refresh chooses again from the places, so the newly installed pack is now found.
    EXPECT_EQ(withInstalled.refresh().location, user);
    EXPECT_TRUE(holdsTheInstalledImage(withInstalled));
    // The pack given for the run is kept on refresh, although an installed one now exists.
    EXPECT_EQ(withGiven.refresh().location, given);
    EXPECT_TRUE(withGiven.choice().pack);
    EXPECT_FALSE(holdsTheInstalledImage(withGiven));
}

TEST(PackPlacesTest, TheFirstPackFoundIsUsedAndARefusedOneIsNeverPassedOver) {
    TempFolder folder;
    const fs::path user = folder.path / "user", system = folder.path / "system",
                   given = folder.path / "given";
    writeFolder(system, soundPack());
    writeFolder(given, soundPack());
    const std::vector<fs::path> places{user, system};

    // The user's place does not exist yet, so the search goes on to the system's pack.
    FirmwareChoice choice = chooseFirmware(std::nullopt, places);
    EXPECT_EQ(choice.location, system);
    EXPECT_TRUE(choice.pack);

    auto broken = soundPack();
    broken.erase("jpg/1.bin");
    // A refused pack at the user's place wins over the sound one behind it; the search does not
    // skip it.
    writeFolder(user, broken);
    choice = chooseFirmware(std::nullopt, places);
    EXPECT_EQ(choice.location, user);
    EXPECT_TRUE(choice.refused());
    EXPECT_EQ(choice.refusal, "jpg/1.bin: listed in the manifest, but missing");

    // A given pack is taken over any installed one, even while the user's installed pack is
    // refused.
    choice = chooseFirmware(given, places);  // --firmware over any installed one
    EXPECT_EQ(choice.location, given);
    EXPECT_TRUE(choice.pack);

    // No place exists, which yields neither a location nor a refusal.
    choice = chooseFirmware(std::nullopt, {folder.path / "none"});
    EXPECT_FALSE(choice.location);
    EXPECT_FALSE(choice.refused());
}

// What the box of a refused pack says to do fits where the pack came from: one installed is
// mended or removed in the firmware dialog (there are no built-in images to fall back on); one
// given for the run is mended, or left out of the next start.
TEST(PackPlacesTest, TheRefusedPacksBoxSaysWhatToDoWhereThePackCameFrom) {
    TempFolder folder;
    auto broken = soundPack();
    broken.erase("jpg/1.bin");
    writeFolder(folder.path / "user", broken);
    const auto endsWith = [](const std::string& box, std::string_view advice) {
        return box.size() >= advice.size() && box.substr(box.size() - advice.size()) == advice;
    };
    // A pack found at an installed place gets the advice for installed packs.
    const std::string installed =
        packRefusalMessage(chooseFirmware(std::nullopt, {folder.path / "user"}));
    EXPECT_TRUE(endsWith(installed, text::kPackRefusedAdvice)) << installed;
    // An installed pack's box never offers the built-in images as a way out.
    EXPECT_EQ(installed.find("built-in"), std::string::npos) << installed;
    // The same broken folder, given for the run with no installed places, ends with the advice for
    // given packs.
    const std::string given = packRefusalMessage(chooseFirmware(folder.path / "user", {}));
    EXPECT_TRUE(endsWith(given, text::kGivenPackRefusedAdvice)) << given;
}

// checkFirmware prints each file, how many devices would be flashed and a verdict, and returns
// kExitPackUsable or kExitPackRefused.
TEST(FirmwareCommandsTest, CheckSaysWhatThePackHoldsAndItsVerdict) {
    TempFolder folder;
    writeFolder(folder.path / "pack", soundPack());
    const resources::EmbeddedStore built;
    std::ostringstream out;
    EXPECT_EQ(checkFirmware(folder.path / "pack", built, out), kExitPackUsable);
    // The hash is computed as the manifest's is, so the printed line can be matched exactly.
    const std::string sha =
        catalogue::manifestLineFor(ResourceType::Jpg, 400, soundPack().at("jpg/400.bin"),
                                   ResourceOrigin::Product)
            .sha256;
    // The JPG 400 line shows type, id, its 65536-byte size and hash, and then a version.
    EXPECT_NE(out.str().find("JPG      400  65536  sha256 " + sha + "  version "),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("devices: the updater flashes 1 of the 32 devices"),
              std::string::npos);
    EXPECT_NE(out.str().find("\nverdict: the updater would use "), std::string::npos);

    fs::remove(folder.path / "pack/jpg/1.bin");
    std::ostringstream refused;
    EXPECT_EQ(checkFirmware(folder.path / "pack", built, refused), kExitPackRefused);
    // On a refusal the output starts with the refusal line followed by the verdict, with nothing
    // before them.
    EXPECT_EQ(refused.str().rfind("refused: jpg/1.bin: listed in the manifest, but missing\n"
                                  "verdict: the updater would refuse ",
                                  0),
              0u)
        << refused.str();
}

TEST(FirmwareCommandsTest, InstallPutsInACheckedPackAndKeepsTheOldOneWhenRefused) {
    TempFolder folder;
    const resources::EmbeddedStore built;
    // The place lies two folders down, so anything install leaves beside it can be counted in its
    // parent afterwards.
    const fs::path place = folder.path / "share/halvenmark-updater/firmware";
    writeFolder(folder.path / "pack", soundPack());
    std::ostringstream out;
    ASSERT_EQ(installFirmware(folder.path / "pack", place, built, out), kExitPackUsable)
        << out.str();
    ASSERT_TRUE(catalogue::openFirmwarePack(place).pack);

    // A second, other pack replaces it whole.
    auto other = soundPack();
    other["jpg/100.bin"] = randomBytes(32768, 9);
    std::string text = manifestText(other);
    text += catalogue::formatManifestLines({catalogue::manifestLineFor(
        ResourceType::Jpg, 100, other.at("jpg/100.bin"), ResourceOrigin::Product)});
    setManifest(other, text);
    writeFolder(folder.path / "other", other);
    std::ostringstream again;
    ASSERT_EQ(installFirmware(folder.path / "other", place, built, again), kExitPackUsable)
        << again.str();
    // Three files from the sound pack plus the added JPG 100 make four, so the first pack was
    // replaced.
    EXPECT_EQ(catalogue::openFirmwarePack(place).pack->files.size(), 4u);

    // A refused one changes nothing; nothing is left beside the place.
    fs::remove(folder.path / "other/jpg/100.bin");
    std::ostringstream refused;
    // Its JPG 100 is gone while still listed, so install refuses the pack.
    EXPECT_EQ(installFirmware(folder.path / "other", place, built, refused), kExitPackRefused);
    // The earlier pack still stands at the place with its four files.
    EXPECT_EQ(catalogue::openFirmwarePack(place).pack->files.size(), 4u);
    // The place's parent holds only the firmware folder; no temporary copy is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(place.parent_path()), fs::directory_iterator()),
              1);

    // A user the system gives no folder is told what names it.
    std::ostringstream nowhere;
    // An empty place stands for a user the system gives no folder, as userPackPlace returns when
    // no variable names one.
    EXPECT_EQ(installFirmware(folder.path / "pack", fs::path(), built, nowhere), kExitPackRefused);
#ifdef _WIN32
    const std::string names = "(set LOCALAPPDATA)";
#else
    const std::string names = "(set HOME or XDG_DATA_HOME)";
#endif
    EXPECT_NE(nowhere.str().find("verdict: not installed: no place for the user's pack " + names),
              std::string::npos)
        << nowhere.str();
}

// parseUpdaterCommandLine sorts arguments into one kind of command; each case pairs the arguments
// with the kind expected.
TEST(UpdaterCommandLineTest, TakesTheFirmwareOptionsAndRefusesTheRest) {
    using Kind = UpdaterCommand::Kind;
    const struct {
        std::vector<std::string> args;
        Kind kind;
    } cases[] = {
        {{}, Kind::Run},
        {{"--firmware", "p.zip"}, Kind::Run},
        {{"--check-firmware", "p"}, Kind::CheckFirmware},
        {{"--install-firmware", "p"}, Kind::InstallFirmware},
        {{"--help"}, Kind::Help},
        {{"--version"}, Kind::Version},
        {{"--firmware"}, Kind::UsageError},
        {{"--firmware", "a", "b"}, Kind::UsageError},
        {{"-platform", "offscreen"}, Kind::UsageError},
        {{"--remove-firmware"}, Kind::RemoveFirmware},
        {{"--remove-firmware", "p"}, Kind::UsageError},
        {{"Downloads/Updater.exe"}, Kind::Run},
        {{"--bogus"}, Kind::UsageError},
    };
    for (const auto& c : cases) {
        const UpdaterCommand command = parseUpdaterCommandLine(c.args);
        EXPECT_EQ(command.kind, c.kind) << ::testing::PrintToString(c.args);
        // For each accepted two-argument case, the second argument is the pack path.
        if (c.args.size() == 2 && c.kind != Kind::UsageError) {
            EXPECT_EQ(command.pack, c.args[1]);
        }
        // A single argument not starting with '-' is kept as the offered path, for example
        // "Downloads/Updater.exe" with a plain run.
        if (c.args.size() == 1 && c.args[0].front() != '-') {
            EXPECT_EQ(command.offered, c.args[0]);
        }
    }
}

}  // namespace
}  // namespace halvenmark
