// The window's rules for keys, focus and fitting text, which both front ends follow.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/ProgressText.h"
#include "app/WindowRules.h"

namespace halvenmark {
namespace {

using namespace std::chrono_literals;
using Clock = WindowRules::Clock;

TEST(WindowRulesTest, FlashDeviceTakesAKeyOnlyOnceItHasBeenSeenAndNeverARepeat) {
    WindowRules rules;
    const Clock::time_point shown = Clock::now();
    rules.buttonShown(kFlashDeviceButton, false, true, shown);
    EXPECT_FALSE(rules.keyMayPress(kFlashDeviceButton, false, shown + 100ms));
    EXPECT_FALSE(rules.keyMayPress(kFlashDeviceButton, false, shown + 499ms));
    EXPECT_TRUE(rules.keyMayPress(kFlashDeviceButton, false, shown + 500ms));
    EXPECT_FALSE(rules.keyMayPress(kFlashDeviceButton, true, shown + 900ms));
    // Other buttons take a key at once; a held key's repeats press none of them.
    EXPECT_TRUE(rules.keyMayPress(kAbortFlashButton, false, shown));
    EXPECT_FALSE(rules.keyMayPress(kFindDeviceButton, true, shown));

    // Shown again while already shown: the guard does not start over.
    rules.buttonShown(kFlashDeviceButton, true, true, shown + 600ms);
    EXPECT_TRUE(rules.keyMayPress(kFlashDeviceButton, false, shown + 700ms));
    // Hidden and shown again: it does.
    rules.buttonShown(kFlashDeviceButton, true, false, shown + 800ms);
    rules.buttonShown(kFlashDeviceButton, false, true, shown + 900ms);
    EXPECT_FALSE(rules.keyMayPress(kFlashDeviceButton, false, shown + 1000ms));
}

struct FocusCase {
    const char* name;
    std::optional<int> focused;
    std::array<bool, kButtonCount> shown;  // Find, Flash, Abort, Ok
    std::optional<int> expected;
};

class FocusTargetTest : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusTargetTest, SettlesOnTheButtonThatStaysOrTheOneThatGoesOn) {
    const FocusCase& c = GetParam();
    EXPECT_EQ(WindowRules::focusTarget(c.focused, c.shown), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FocusTargetTest,
    ::testing::Values(
        FocusCase{"StartScreen", std::nullopt, {true, false, false, false}, kFindDeviceButton},
        FocusCase{"DeviceScreenAfterFind",
                  kFindDeviceButton,
                  {false, true, true, false},
                  kFlashDeviceButton},
        FocusCase{
            "AbortStaysFocused", kAbortFlashButton, {false, true, true, false}, kAbortFlashButton},
        FocusCase{"DoneScreen", kFlashDeviceButton, {false, false, false, true}, kOkButton},
        FocusCase{
            "FlashingStatusLine", kFlashDeviceButton, {false, false, false, false}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowRulesTest, ATextShrinksToTheLargestSizeThatFitsButNoSmallerThanReadable) {
    EXPECT_EQ(WindowRules::fittingFontSize(9, [](double points) { return points <= 7.5; }), 7.5);
    EXPECT_EQ(WindowRules::fittingFontSize(9, [](double) { return true; }), 9);
    EXPECT_EQ(WindowRules::fittingFontSize(9, [](double) { return false; }),
              WindowRules::kSmallestReadableFontPoints);
}

// The bar's text: its percentage at once, the time left once the pass's pace has shown, each
// pass measured on its own.
TEST(WindowRulesTest, TheProgressBarSaysHowFarAndHowLongStill) {
    ProgressText bar;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(bar.at(0, 200, start), "0%");
    EXPECT_EQ(bar.at(50, 200, start + 1s), "25%");  // too soon for a pace
    // 100 of 200 in 4 s: 100 more take about 4 s.
    EXPECT_EQ(bar.at(100, 200, start + 4s), "50% - about 0:04 left");
    EXPECT_EQ(bar.at(199, 200, start + 4s), "99% - about 0:00 left");
    EXPECT_EQ(bar.at(200, 200, start + 5s), "100%");

    // A pass that starts again: 10 of 1000 in 3 s leaves 990 for about 297 s.
    EXPECT_EQ(bar.at(0, 1000, start + 10s), "0%");
    EXPECT_EQ(bar.at(10, 1000, start + 13s), "1% - about 4:57 left");
    // The bar filled anew within the same range is a new pass too.
    EXPECT_EQ(bar.at(0, 1000, start + 20s), "0%");
    EXPECT_EQ(bar.at(500, 1000, start + 22s), "50% - about 0:02 left");
    // No range, no text.
    EXPECT_EQ(bar.at(0, 0, start + 30s), "");
}

// Every button's caption holds its access key, and buttons shown together never share one (the
// key would press whichever the toolkit met first).
TEST(WindowRulesTest, AccessKeysAreInTheirCaptionsAndNeverSharedOnAScreen) {
    EXPECT_EQ(WindowRules::withAccessKey("Flash Device", 'L'), "F&lash Device");
    EXPECT_EQ(WindowRules::withAccessKey("Firmware...", 'W'), "Firm&ware...");
    const std::string_view captions[] = {"Find Device", "Flash Device", "Abort Flash", "Ok!"};
    for (int index = 0; index < kButtonCount; ++index) {
        const char key = WindowRules::kAccessKeys[static_cast<std::size_t>(index)];
        EXPECT_NE(WindowRules::withAccessKey(captions[index], key).find('&'), std::string::npos);
        EXPECT_EQ(WindowRules::buttonOfAccessKey(key), index);
        EXPECT_EQ(WindowRules::buttonOfAccessKey(static_cast<char>(key - 'A' + 'a')), index);
    }
    EXPECT_EQ(WindowRules::buttonOfAccessKey('W'), std::nullopt);  // the firmware control's
    const std::vector<std::vector<char>> screens{
        {WindowRules::kAccessKeys[kFindDeviceButton], WindowRules::kFirmwareAccessKey},
        {WindowRules::kAccessKeys[kFlashDeviceButton], WindowRules::kAccessKeys[kAbortFlashButton]},
        {WindowRules::kAddAccessKey, WindowRules::kRemoveAccessKey, WindowRules::kCloseAccessKey}};
    for (const auto& keys : screens) {
        EXPECT_EQ(std::set<char>(keys.begin(), keys.end()).size(), keys.size());
    }
}

}  // namespace
}  // namespace halvenmark
