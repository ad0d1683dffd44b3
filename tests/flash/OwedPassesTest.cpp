// The record of owed loader-area passes: one debt for each device that owes one, each paid once,
// and on disk (flushed, renamed, its folder flushed) before the flash that owes it sends a frame,
// so that neither a crash nor a power cut forgets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/pack/DurableFiles.h"
#include "flash/OwedPasses.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimulatedRig.h"
#include "support/RecordingView.h"
#include "support/TempFolder.h"

namespace halvenmark {
namespace {

namespace fs = std::filesystem;
using catalogue::DurableStep;
using testing::TempFolder;

constexpr std::uint8_t kKey = 0x20;
constexpr std::uint8_t kVersion = 0x20;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Watches the flushes for as long as it lives.
struct DurableWatch {
    explicit DurableWatch(catalogue::DurableStepWatcher watcher) {
        catalogue::watchDurableSteps(std::move(watcher));
    }
    ~DurableWatch() { catalogue::watchDurableSteps({}); }
    DurableWatch(const DurableWatch&) = delete;
    DurableWatch& operator=(const DurableWatch&) = delete;
};

// Two devices of one kind owe a pass each: one paying leaves the other's, after a restart too.
TEST(OwedPassesTest, EachDebtIsPaidOnceAndOnlyOnce) {
    const TempFolder folder;
    const fs::path file = folder.path / "state" / kOwedPassesFileName;
    {
        OwedPasses owed(file);
        owed.owe(kKey, kVersion);
        owed.owe(kKey, kVersion);
        owed.owe(0x21, kVersion);
        owed.settle(kKey, kVersion);
        EXPECT_TRUE(owed.owes(kKey, kVersion));
        EXPECT_FALSE(owed.owes(kKey, 0x21));
    }
    OwedPasses again(file);
    EXPECT_TRUE(again.owes(kKey, kVersion));
    EXPECT_TRUE(again.owes(0x21, kVersion));
    again.settle(kKey, kVersion);
    EXPECT_FALSE(again.owes(kKey, kVersion));
    EXPECT_FALSE(OwedPasses(file).owes(kKey, kVersion));
    EXPECT_TRUE(OwedPasses(file).owes(0x21, kVersion));
}

// Every kind and version is read back as written, the record's hexadecimal letters included, and
// a new record left half-written by a crash does not stop the next one.
TEST(OwedPassesTest, WhatIsOwedSurvivesARestart) {
    const TempFolder folder;
    const fs::path file = folder.path / kOwedPassesFileName;
    fs::path leftByACrash = file;
    leftByACrash += ".new";
    std::ofstream(leftByACrash, std::ios::binary) << "loader-a";
    const std::pair<std::uint8_t, std::uint8_t> debts[] = {
        {0x00, 0x09}, {0x0A, 0xAF}, {0xFF, 0xF0}};
    std::vector<std::string> notes;
    OwedPasses owed(file, [&notes](std::string_view text) { notes.emplace_back(text); });
    for (const auto& [key, version] : debts) {
        owed.owe(key, version);
    }
    EXPECT_TRUE(notes.empty()) << notes.front();
    const OwedPasses again(file);
    for (const auto& [key, version] : debts) {
        EXPECT_TRUE(again.owes(key, version)) << int{key} << ' ' << int{version};
    }
}

// More debts than a record keeps: the newest stay, on disk as in memory, and the oldest are
// forgotten with a note, so that what is written is what the next start reads.
TEST(OwedPassesTest, PastTheRecordsLimitTheOldestDebtsAreForgotten) {
    const TempFolder folder;
    const fs::path file = folder.path / kOwedPassesFileName;
    std::vector<std::string> notes;
    OwedPasses owed(file, [&notes](std::string_view text) { notes.emplace_back(text); });
    for (unsigned i = 0; i < 300; ++i) {
        owed.owe(static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256));
        if (i == 255) {
            EXPECT_TRUE(notes.empty()) << "a full record forgets nothing: " << notes.front();
        }
    }
    EXPECT_FALSE(owed.owes(0, 0));
    EXPECT_TRUE(owed.owes(43, 1));  // the newest
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("the oldest 1 are forgotten"), std::string::npos) << notes.back();
    const std::string record = contentOf(file);
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 256);
    const OwedPasses again(file);
    EXPECT_TRUE(again.owes(43, 1));
    EXPECT_TRUE(again.owes(44, 0));  // the oldest kept
    EXPECT_FALSE(again.owes(43, 0));

    // A longer record (another program's, or an older copy's) is read to its newest lines.
    std::string longer;
    for (unsigned i = 0; i < 300; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "loader-area %02X %02X\n", i % 256, i / 256);
        longer += line;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << longer;
    notes.clear();
    const OwedPasses read(file, [&notes](std::string_view text) { notes.emplace_back(text); });
    EXPECT_TRUE(read.owes(43, 1));
    EXPECT_FALSE(read.owes(43, 0));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes.front().find("the oldest 44 are forgotten"), std::string::npos)
        << notes.front();
}

struct RecordCase {
    const char* name;
    std::string text;
    bool owes;         // a pass of kKey at kVersion
    const char* note;  // in the session log; empty: nothing said
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

const RecordCase kRecords[] = {
    {"Sound", "loader-area 20 20\n", true, ""},
    {"WithoutItsLastNewline", "loader-area 20 20", true, ""},
    {"WrittenOnWindows", "loader-area 20 20\r\n", true, ""},
    {"SoundBesideAStrangeLine", "loader-area 20 20\nloader-area 20\n", true,
     "1 line(s) not understood, owing nothing; 1 owed pass(es) read"},
    {"OneDigit", "loader-area 20 2\n", false, "1 line(s) not understood"},
    {"ThreeDigits", "loader-area 120 20\n", false, "1 line(s) not understood"},
    {"AWordMore", "loader-area 20 20 20\n", false, "1 line(s) not understood"},
    {"AnotherWord", "loader-areas 20 20\n", false, "1 line(s) not understood"},
    {"NotHexadecimal", "loader-area 2G 20\n", false, "1 line(s) not understood"},
    {"Binary", std::string("\0\xFF\x01loader-area 20 20", 20), false, "1 line(s) not understood"},
    {"LongerThanAnyRecord", std::string(20000, 'x') + "\nloader-area 20 20\n", false,
     "is no record of this program's: nothing it names is owed"},
};

class OwedRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(OwedRecordTest, OwesOnlyWhatItNamesAndSaysWhatItCannotRead) {
    const TempFolder folder;
    const fs::path file = folder.path / kOwedPassesFileName;
    std::ofstream(file, std::ios::binary) << GetParam().text;
    std::vector<std::string> notes;
    const OwedPasses owed(file, [&notes](std::string_view text) { notes.emplace_back(text); });
    EXPECT_EQ(owed.owes(kKey, kVersion), GetParam().owes);
    if (std::string(GetParam().note).empty()) {
        EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes.front().find(GetParam().note), std::string::npos) << notes.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Records, OwedRecordTest, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

// No record, in a state folder that is there or not yet: nothing was ever owed, and nothing is
// said of it.
TEST(OwedPassesTest, NoRecordOwesNothingAndIsNotSaid) {
    const TempFolder folder;
    for (const fs::path& file :
         {folder.path / kOwedPassesFileName, folder.path / "state" / kOwedPassesFileName}) {
        std::vector<std::string> notes;
        const OwedPasses owed(file, [&notes](std::string_view text) { notes.emplace_back(text); });
        EXPECT_FALSE(owed.owes(kKey, kVersion));
        EXPECT_TRUE(notes.empty()) << notes.front();
    }
}

// A folder where the record would be: it cannot be read (said, nothing owed), nor written (said;
// the run goes on remembering in memory).
TEST(OwedPassesTest, ARecordThatCannotBeReadOrWrittenIsSaid) {
    const TempFolder folder;
    const fs::path file = folder.path / kOwedPassesFileName;
    fs::create_directory(file);
    std::vector<std::string> notes;
    OwedPasses owed(file, [&notes](std::string_view text) { notes.emplace_back(text); });
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes.front().find("cannot be read: nothing it names is owed"), std::string::npos)
        << notes.front();
    owed.owe(kKey, kVersion);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes.back().find("cannot be written"), std::string::npos) << notes.back();
    EXPECT_TRUE(owed.owes(kKey, kVersion));
}

// What the record's flushes leave at each of them: the new record's bytes on disk before the
// rename, and the folder flushed once the rename has put it in place. Without either, a power
// cut could leave an empty record or the old one.
TEST(OwedPassesTest, TheRecordIsOnDiskOnceItIsWritten) {
    const TempFolder folder;
    const fs::path file = folder.path / "state" / kOwedPassesFileName;
    fs::path fresh = file;
    fresh += ".new";
    std::vector<std::string> seen;
    const DurableWatch watch([&](DurableStep step, const fs::path& path) {
        if (step == DurableStep::FileSynced && path == fresh) {
            seen.push_back("file synced: " + contentOf(fresh));
        } else if (step == DurableStep::FolderSynced && path == file.parent_path()) {
            seen.push_back("folder synced: " + contentOf(file));
        }
    });
    OwedPasses owed(file);
    owed.owe(kKey, kVersion);
    owed.settle(kKey, kVersion);
    EXPECT_EQ(seen, (std::vector<std::string>{"file synced: loader-area 20 20\n",
                                              "folder synced: loader-area 20 20\n",
                                              "file synced: ", "folder synced: "}));
    EXPECT_FALSE(fs::exists(fresh));
}

// A Tandem A at version 1.5 found on the bench, whose upgrade owes the loader-area pass, with
// its record in a folder of its own.
class OlderTandemUpgradeTest : public ::testing::Test {
  protected:
    static sim::RigOptions olderTandem() {
        sim::RigOptions options;
        options.device.identityCode = 0x20;
        options.device.version = 0x15;
        return options;
    }
    void SetUp() override {
        rig.adapter().setCallLogEnabled(false);
        ASSERT_EQ(rig.start(), FrmStart::LoadResult::ShowWindow);
        rig.press(kFindDeviceButton);
    }

    const TempFolder folder;
    const fs::path file = folder.path / kOwedPassesFileName;
    const resources::EmbeddedStore store;
    testing::RecordingView view;
    sim::SimulatedRig rig{olderTandem(), view, store, file};
};

// Its debt is on disk before the flash sends a frame.
TEST_F(OlderTandemUpgradeTest, AnUpgradeOwesOnDiskBeforeItsFirstFrame) {
    const std::int64_t beforeFlash = rig.adapter().framesSent();
    std::vector<std::int64_t> framesAtFolderSync;
    {
        const DurableWatch watch([&](DurableStep step, const fs::path& path) {
            if (step == DurableStep::FolderSynced && path == folder.path &&
                OwedPasses(file).owes(0x20, kVersion)) {
                framesAtFolderSync.push_back(rig.adapter().framesSent());
            }
        });
        rig.press(kFlashDeviceButton);
    }
    ASSERT_FALSE(framesAtFolderSync.empty());
    EXPECT_EQ(framesAtFolderSync.front(), beforeFlash);
    EXPECT_FALSE(OwedPasses(file).owes(0x20, kVersion));  // paid by the flash that ended well
}

// The cable is pulled after the device answered `answered` frames, as it takes in the next one:
// the device writes that frame, its acknowledgement never leaves.
class PulledCable : public sim::SerialPeer {
  public:
    PulledCable(sim::SerialPeer& device, int answered) : device_(device), left_(answered) {}
    sim::PeerReply onFrame(std::span<const std::uint8_t> frame) override {
        if (left_ >= 0) {
            sim::PeerReply reply = device_.onFrame(frame);
            if (left_-- > 0) {
                return reply;
            }
        }
        return {};
    }

  private:
    sim::SerialPeer& device_;
    int left_;
};

// The upgrade of a Tandem A at version 1.5 fails at the main pass's last block, the one with the
// new version, which the device wrote: it now reports the new version over its old loader area,
// and still owes the pass.
TEST_F(OlderTandemUpgradeTest, AFailureAtTheLastMainBlockTheDeviceWroteStillOwes) {
    PulledCable cable(rig.device(), 223);
    rig.adapter().setPeer(&cable);
    rig.press(kFlashDeviceButton);
    ASSERT_NE(rig.state().OperationFailed, 0);
    const auto& memory = rig.device().memory();
    ASSERT_NE(memory[memory.size() - 2], rig.device().initialMemory()[memory.size() - 2]);
    EXPECT_TRUE(OwedPasses(file).owes(0x20, kVersion));
}

}  // namespace
}  // namespace halvenmark
