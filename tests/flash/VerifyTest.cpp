// Reading a device back: after a flash it matches, on a device never flashed or flashed only in
// part it differs where and as much as the memory says; it never writes.
#include "flash/VerifyDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/RigFixture.h"

namespace halvenmark {
namespace {

using testing::Rig;
using Outcome = VerifyResult::Outcome;

struct VerifyCase {
    const char* name;
    std::uint8_t code;
    std::uint8_t version;
};

// One device of each route: the default, the one that keeps device bytes, the two update sizes,
// the expander that rewrites its loader area and the one that has none.
const VerifyCase kCases[] = {
    {"Default", 0x01, 0x23},   {"KeepsDeviceBytes", 0x09, 0x23}, {"Update8K", 0x0C, 0x23},
    {"Update16K", 0x11, 0x23}, {"ExpanderOlder", 0x20, 0x15},    {"ExpanderV2", 0x30, 0x23},
};

sim::RigOptions optionsOf(const VerifyCase& c) {
    sim::RigOptions options = testing::device(c.code);
    options.device.version = c.version;
    return options;
}

// The memory a clean flash of this device leaves.
std::vector<std::uint8_t> flashedMemory(const VerifyCase& c) {
    Rig rig(optionsOf(c));
    EXPECT_TRUE(rig.find());
    rig.flash();
    return rig.rig.device().memory();
}

struct Expected {
    std::int32_t first = -1;
    std::int32_t count = 0;
};

Expected differences(const std::vector<std::uint8_t>& held, const std::vector<std::uint8_t>& want) {
    Expected expected;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] != want[i]) {
            if (expected.count++ == 0) {
                expected.first = static_cast<std::int32_t>(i);
            }
        }
    }
    return expected;
}

// Identifies the device as the window does ("Find Device", after start-up unless the window is up
// already), then reads it back with the call log on.
VerifyResult verifyAfterFind(Rig& rig, bool started = true) {
    if (started) {
        rig.rig.press(kFindDeviceButton);
        EXPECT_TRUE(rig.view.visible[kFlashDeviceButton]);
    } else {
        EXPECT_TRUE(rig.find());
    }
    rig.rig.adapter().setCallLogEnabled(true);
    const auto writesBefore = rig.rig.adapter().writes().size();
    const VerifyResult result = VerifyDevice(rig.rig.session(), &rig.rig.owedPasses());
    const auto& writes = rig.rig.adapter().writes();
    EXPECT_TRUE(std::none_of(writes.begin() + static_cast<std::ptrdiff_t>(writesBefore),
                             writes.end(),
                             [](const std::vector<std::uint8_t>& frame) {
                                 return frame.size() >= 2 && frame[0] == 'W' && frame[1] == 'M';
                             }))
        << "verify sent a write frame";
    return result;
}

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyTest, AfterAFlashMatches) {
    Rig rig(optionsOf(GetParam()));
    ASSERT_TRUE(rig.find());
    rig.flash();
    const auto memory = rig.rig.device().memory();
    const VerifyResult result = verifyAfterFind(rig);
    EXPECT_EQ(result.outcome, Outcome::Matches);
    EXPECT_EQ(result.differingBytes, 0);
    EXPECT_GT(result.comparedBytes, 0);
    EXPECT_EQ(rig.rig.device().memory(), memory);
    EXPECT_TRUE(rig.view.messages.empty());
}

TEST_P(VerifyTest, NeverFlashedDiffersFromTheFirstByteTheFlashWouldChange) {
    const auto flashed = flashedMemory(GetParam());
    Rig rig(optionsOf(GetParam()));
    const VerifyResult result = verifyAfterFind(rig, false);
    const Expected expected = differences(rig.rig.device().memory(), flashed);
    EXPECT_EQ(result.outcome, Outcome::Differs);
    EXPECT_EQ(result.firstDifference, expected.first);
    EXPECT_EQ(result.differingBytes, expected.count);
    EXPECT_TRUE(rig.rig.device().writtenRuns().empty());
}

TEST_P(VerifyTest, AFlashCutShortDiffersByWhatItLeftUndone) {
    const auto flashed = flashedMemory(GetParam());
    Rig rig(testing::withFault(optionsOf(GetParam()), "silent-after=40@flash"));
    ASSERT_TRUE(rig.find());
    rig.flash();
    ASSERT_FALSE(rig.view.messages.empty());
    const auto cut = rig.rig.device().memory();
    const VerifyResult result = verifyAfterFind(rig);
    const Expected expected = differences(cut, flashed);
    ASSERT_GT(expected.count, 0);
    EXPECT_EQ(result.outcome, Outcome::Differs);
    EXPECT_EQ(result.firstDifference, expected.first);
    EXPECT_EQ(result.differingBytes, expected.count);
}

INSTANTIATE_TEST_SUITE_P(Routes, VerifyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VerifyLinkTest, ADeviceThatStopsAnsweringIsALinkFailureNotAMatch) {
    Rig rig(testing::device(0x0C));
    ASSERT_TRUE(rig.find());
    rig.rig.adapter().setPeer(nullptr);
    const VerifyResult result = VerifyDevice(rig.rig.session());
    EXPECT_EQ(result.outcome, Outcome::LinkFailed);
}

}  // namespace
}  // namespace halvenmark
