// Installs that survive a crash and a second copy: at no moment is there a half pack where the
// updater looks for the user's, whatever stops an install and wherever two run at once; a pack a
// crash left aside is put back; a place that cannot be written changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "catalogue/pack/FirmwarePack.h"
#include "catalogue/pack/PackInstall.h"
#include "support/PackFixtures.h"
#include "support/TempFolder.h"

namespace halvenmark::catalogue {
namespace {

namespace fs = std::filesystem;
using namespace testing::packs;
using testing::TempFolder;

// Two packs of their own: the one in place before, and the one installed over it.
FirmwarePack packOf(const fs::path& folder, unsigned seed) {
    auto files = soundPack();
    files["jpg/400.bin"] = randomBytes(65536, seed);
    std::vector<ManifestLine> lines;
    for (const auto& [path, bytes] : files) {
        if (path == "manifest.txt")
            continue;
        const bool jpg = path.rfind("jpg/", 0) == 0;
        lines.push_back(manifestLineFor(jpg ? ResourceType::Jpg : ResourceType::Bitmap,
                                        std::stoi(path.substr(path.find('/') + 1)), bytes,
                                        ResourceOrigin::Product));
    }
    setManifest(files, packManifest("Pack", std::to_string(seed), formatManifestLines(lines)));
    writeFolder(folder, files);
    return *openFirmwarePack(folder).pack;
}

std::string versionAt(const fs::path& place) {
    const PackOpening opening = openFirmwarePack(place);
    return opening.pack ? opening.pack->version : "refused: " + opening.refusal;
}

// Nothing but the place itself is left beside it.
std::vector<std::string> besidePlace(const fs::path& place) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(place.parent_path())) {
        if (entry.path() != place)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

struct Crash : std::runtime_error {
    Crash() : std::runtime_error("crash") {}
};

struct CrashCase {
    const char* name;
    InstallStep step;
    bool exchange;
    const char* afterRestart;  // the version in place once the next start has put things right
};

void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.name;
}

const CrashCase kCrashes[] = {
    {"AfterWriting", InstallStep::Written, true, "1"},
    {"AfterChecking", InstallStep::Checked, true, "1"},
    {"BetweenTheTwoRenames", InstallStep::OldPackAside, false, "1"},
    {"AfterTheNewPackIsInPlace", InstallStep::NewPackInPlace, false, "2"},
};

class InstallCrashTest : public ::testing::TestWithParam<CrashCase> {};

// The install stopped as a crash would stop it: the place holds the old pack or the new one, and
// after the next start (which puts right what the crash left) a whole one and nothing beside it.
TEST_P(InstallCrashTest, LeavesAWholePackAfterTheNextStart) {
    TempFolder folder;
    const fs::path place = folder.path / "data/firmware";
    ASSERT_TRUE(installPack(packOf(folder.path / "one", 1), place).done);
    const FirmwarePack second = packOf(folder.path / "two", 2);
    InstallSeams seams;
    seams.exchange = GetParam().exchange;
    seams.reached = [](InstallStep step) {
        if (step == GetParam().step)
            throw Crash();
    };
    EXPECT_THROW(installPack(second, place, seams), Crash);
    recoverInterruptedInstall(place);
    EXPECT_EQ(versionAt(place), GetParam().afterRestart);
    EXPECT_TRUE(besidePlace(place).empty()) << besidePlace(place).front();
    // And the next install goes through.
    EXPECT_TRUE(installPack(second, place).done);
    EXPECT_EQ(versionAt(place), "2");
}

INSTANTIATE_TEST_SUITE_P(Steps, InstallCrashTest, ::testing::ValuesIn(kCrashes),
                         [](const auto& info) { return std::string(info.param.name); });

// Two installs at once: the second waits for the first, and the place then holds a whole pack,
// one of the two, with nothing left beside it.
TEST(PackInstallTest, TwoInstallsRacingNeverLeaveAHalfPack) {
    TempFolder folder;
    const fs::path place = folder.path / "data/firmware";
    const FirmwarePack first = packOf(folder.path / "one", 1);
    const FirmwarePack second = packOf(folder.path / "two", 2);
    for (int round = 0; round < 4; ++round) {
        bool firstDone = false;
        bool secondDone = false;
        {
            std::jthread a([&] { firstDone = installPack(first, place).done; });
            std::jthread b([&] { secondDone = installPack(second, place).done; });
        }
        EXPECT_TRUE(firstDone && secondDone) << round;
        const std::string version = versionAt(place);
        EXPECT_TRUE(version == "1" || version == "2") << version;
        EXPECT_TRUE(besidePlace(place).empty()) << round;
    }
}

// A place where no folder can be made (a file stands where its folder would): refused with the
// reason, nothing written.
TEST(PackInstallTest, APlaceThatCannotBeWrittenIsRefusedWithItsReason) {
    TempFolder folder;
    write(folder.path / "data", Bytes{'x'});
    const PackInstallResult installed =
        installPack(packOf(folder.path / "one", 1), folder.path / "data/firmware");
    EXPECT_FALSE(installed.done);
    EXPECT_NE(installed.problem, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace halvenmark::catalogue
