// Installs that survive a crash and a second copy: at no moment is there a half pack where the
// updater looks for the user's, whatever stops an install and wherever two run at once; a pack a
// crash left aside is put back; a place that cannot be written changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "catalogue/pack/DurableFiles.h"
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

// An install stopped between its two renames, and no start since (another instance of the
// program runs on): the next install or removal puts right what the crash left before its own
// work, and leaves nothing beside the place.
TEST(PackInstallTest, WhatACrashLeftIsPutRightByTheNextInstallOrRemoval) {
    for (const bool removing : {false, true}) {
        TempFolder folder;
        const fs::path place = folder.path / "data/firmware";
        ASSERT_TRUE(installPack(packOf(folder.path / "one", 1), place).done);
        const FirmwarePack second = packOf(folder.path / "two", 2);
        InstallSeams seams;
        seams.exchange = false;
        seams.reached = [](InstallStep step) {
            if (step == InstallStep::OldPackAside)
                throw Crash();
        };
        ASSERT_THROW(installPack(second, place, seams), Crash);
        if (removing) {
            EXPECT_TRUE(removeInstalledPack(place).done);
            EXPECT_FALSE(fs::exists(place));
        } else {
            EXPECT_TRUE(installPack(second, place).done);
            EXPECT_EQ(versionAt(place), "2");
        }
        EXPECT_TRUE(besidePlace(place).empty()) << removing << ' ' << besidePlace(place).front();
    }
}

// A removal stopped as a crash would stop it, once the pack is out of its place: the pack is gone
// from the place, and the next start deletes the folder it was set aside in.
TEST(PackInstallTest, ARemovalCutShortIsFinishedByTheNextStart) {
    TempFolder folder;
    const fs::path place = folder.path / "data/firmware";
    ASSERT_TRUE(installPack(packOf(folder.path / "one", 1), place).done);
    InstallSeams seams;
    seams.reached = [](InstallStep step) {
        if (step == InstallStep::RemovedPackAside)
            throw Crash();
    };
    EXPECT_THROW(removeInstalledPack(place, seams), Crash);
    EXPECT_FALSE(fs::exists(place));
    ASSERT_EQ(besidePlace(place).size(), 1u);
    recoverInterruptedInstall(place);
    EXPECT_FALSE(fs::exists(place));
    EXPECT_TRUE(besidePlace(place).empty()) << besidePlace(place).front();
    EXPECT_TRUE(installPack(packOf(folder.path / "two", 2), place).done);
    EXPECT_EQ(versionAt(place), "2");
}

// What a power cut keeps is what was flushed. Every flush an install or a removal makes, as the
// disk then stands: each file of the new pack and each of its folders before it goes in place,
// the folder that holds the place once the pack is in place (and, with two renames, once the old
// one is aside too), and for a removal once the pack has left its place.
struct DurableCase {
    const char* name;
    bool packBefore;  // an install over a pack in place, or the first one
    bool exchange;
};

void PrintTo(const DurableCase& c, std::ostream* out) {
    *out << c.name;
}

const DurableCase kDurableCases[] = {
    {"FirstInstall", false, true},
    {"ExchangedInOneStep", true, true},
    {"ByTwoRenames", true, false},
};

struct Flush {
    DurableStep step;
    fs::path path;
    std::string placeHolds;  // the pack's version at the place at that moment, "none" or "half"
    bool aside;              // the old pack set aside beside the place
};

std::string placeHolds(const fs::path& place) {
    if (!fs::exists(place))
        return "none";
    const PackOpening opening = openFirmwarePack(place);
    return opening.pack ? opening.pack->version : "half";
}

// Watches every flush, with what the place holds as it is made, for as long as it lives.
class FlushWatch {
  public:
    explicit FlushWatch(const fs::path& place) {
        watchDurableSteps([this, place](DurableStep step, const fs::path& path) {
            fs::path aside = place;
            aside += ".old";
            flushes.push_back({step, path, placeHolds(place), fs::exists(aside)});
        });
    }
    ~FlushWatch() { watchDurableSteps({}); }
    FlushWatch(const FlushWatch&) = delete;
    FlushWatch& operator=(const FlushWatch&) = delete;

    // The flushes of `step` on `path`, in order.
    std::vector<Flush> of(DurableStep step, const fs::path& path) const {
        std::vector<Flush> found;
        for (const Flush& flush : flushes) {
            if (flush.step == step && flush.path == path)
                found.push_back(flush);
        }
        return found;
    }

    std::vector<Flush> flushes;
};

class InstallFlushTest : public ::testing::TestWithParam<DurableCase> {};

TEST_P(InstallFlushTest, FlushesEachFileAndFolderAndThePlaceOnceSwapped) {
    TempFolder folder;
    const fs::path place = folder.path / "data/firmware";
    if (GetParam().packBefore) {
        ASSERT_TRUE(installPack(packOf(folder.path / "one", 1), place).done);
    }
    const FirmwarePack second = packOf(folder.path / "two", 2);
    InstallSeams seams;
    seams.exchange = GetParam().exchange;
    const FlushWatch watch(place);
    ASSERT_TRUE(installPack(second, place, seams).done);

    // The install's own folder, where the first file flushed lies (its manifest at its top).
    fs::path fresh;
    for (const Flush& flush : watch.flushes) {
        if (flush.step == DurableStep::FileSynced && flush.path.filename() == "manifest.txt")
            fresh = flush.path.parent_path();
    }
    ASSERT_EQ(fresh.parent_path(), place.parent_path());
    const std::string before = GetParam().packBefore ? "1" : "none";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(place)) {
        const fs::path written = fresh / fs::relative(entry.path(), place);
        const DurableStep step =
            entry.is_directory() ? DurableStep::FolderSynced : DurableStep::FileSynced;
        const std::vector<Flush> flushed = watch.of(step, written);
        ASSERT_EQ(flushed.size(), 1u) << written;
        EXPECT_EQ(flushed.front().placeHolds, before) << written;
    }
    const std::vector<Flush> top = watch.of(DurableStep::FolderSynced, fresh);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top.front().placeHolds, before);

    const std::vector<Flush> parent = watch.of(DurableStep::FolderSynced, place.parent_path());
    ASSERT_FALSE(parent.empty());
    EXPECT_EQ(parent.back().placeHolds, "2");
    // The folder that holds the place, made by the first install: in its own parent's entries.
    EXPECT_EQ(watch.of(DurableStep::FolderSynced, folder.path).size(),
              GetParam().packBefore ? 0u : 1u);
    if (!GetParam().exchange) {
        ASSERT_EQ(parent.size(), 2u);
        EXPECT_EQ(parent.front().placeHolds, "none");
        EXPECT_TRUE(parent.front().aside);
    }
}

INSTANTIATE_TEST_SUITE_P(Installs, InstallFlushTest, ::testing::ValuesIn(kDurableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackInstallTest, ARemovalFlushesThePlaceOnceThePackHasLeftIt) {
    TempFolder folder;
    const fs::path place = folder.path / "data/firmware";
    ASSERT_TRUE(installPack(packOf(folder.path / "one", 1), place).done);
    const FlushWatch watch(place);
    ASSERT_TRUE(removeInstalledPack(place).done);
    const std::vector<Flush> parent = watch.of(DurableStep::FolderSynced, place.parent_path());
    ASSERT_EQ(parent.size(), 1u);
    EXPECT_EQ(parent.front().placeHolds, "none");
}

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
