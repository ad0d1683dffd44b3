#include "app/FrmStart.h"

#include <gtest/gtest.h>

#include <functional>

#include "protocol/Messages.h"
#include "support/Fixtures.h"
#include "support/StandInOperations.h"

namespace halvenmark {
namespace {

using testing::RecordingView;

using testing::StandInOperations;

class FrmStartTest : public ::testing::Test {
  protected:
    // Without this call no adapter opens, and load takes the ending path instead of showing the
    // window.
    void attach() { adapter.attach("Halvenmark Serial Link"); }
    // The executable name is fixed here so that the "already running" text is predictable; every
    // other fact keeps what the caller passed, default-constructed otherwise.
    FrmStart::LoadResult load(StartupFacts facts = {}) {
        facts.executableName = "halvenmark-updater";
        return window.Load(facts);
    }
    // What a successful identification leaves.
    void identifies() {
        operations.check = [this] {
            view.setPicture(105);
            view.setDeviceName("Satellite receiver");
            view.setStatusText("Satellite Receiver: v2.1  -  Upgrading to: v2.4");
            view.setButtonVisible(kFindDeviceButton, false);
            view.setButtonVisible(kFlashDeviceButton, true);
            view.setButtonVisible(kAbortFlashButton, true);
        };
    }
    // The start screen: Find Device is the only visible button, picture 100, no device name, and
    // the default status.
    void expectStartScreen() {
        EXPECT_TRUE(view.onlyButton(kFindDeviceButton));
        EXPECT_EQ(view.picture, 100);
        EXPECT_EQ(view.deviceName, "");
        EXPECT_EQ(view.status, text::kDefaultStatus);
    }

    // Members are initialized in declaration order, so state and adapter exist before link and
    // window take them.
    sim::SimAdapter adapter;
    LinkState state;
    HMUModule link{state, adapter};
    RecordingView view;
    StandInOperations operations;
    FrmStart window{state, link, view, operations};
};

TEST_F(FrmStartTest, StartsAtTheStartScreenWithTheCaption) {
    attach();
    EXPECT_EQ(load(), FrmStart::LoadResult::ShowWindow);
    expectStartScreen();
    // The caption is built from the build's version macros, so this check follows any version
    // change.
    EXPECT_EQ(view.caption, "Halvenmark\u00AE Firmware Updater v" +
                                std::to_string(HALVENMARK_VERSION_MAJOR) + "." +
                                std::to_string(HALVENMARK_VERSION_MINOR));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(FrmStartTest, CaptionWritesVersionsWithoutLeadingZeros) {
    EXPECT_EQ(captionFor(5, 7), "Halvenmark\u00AE Firmware Updater v5.7");
    // Minor 7 is written as "7", not "07", and minor 10 stays "10", so the version reads as two
    // plain numbers.
    EXPECT_EQ(captionFor(1, 10), "Halvenmark\u00AE Firmware Updater v1.10");
}

TEST_F(FrmStartTest, NoAdapterEndsTheProgramWithHardwareNotPresent) {
    // Without attach, the default facts give the Linux advice, and the window unloads itself
    // before returning EndProgram.
    EXPECT_EQ(load(), FrmStart::LoadResult::EndProgram);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0],
              (testing::ShownMessage{std::string(text::kAdapterNotFound),
                                     std::string(text::kHardwareNotPresent), MessageStyle::OkOnly,
                                     std::string(text::kNoAdapterAdviceLinux)}));
    EXPECT_TRUE(window.isUnloaded());
}

// Below the specified text, what to do, in the words of the system the user has.
TEST_F(FrmStartTest, HardwareNotPresentAdvisesInTheWordsOfTheUsersSystem) {
    StartupFacts facts;
    facts.onWindows = true;
    load(facts);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, text::kAdapterNotFound);
    EXPECT_EQ(view.messages[0].advice, text::kNoAdapterAdviceWindows);
    // Both platform texts must carry the same three pieces of advice, whatever the wording around
    // them.
    for (const std::string_view advice :
         {text::kNoAdapterAdviceLinux, text::kNoAdapterAdviceWindows}) {
        EXPECT_NE(advice.find("Plug the Device Programmer (the HMU)"), std::string_view::npos);
        EXPECT_NE(advice.find("connection doctor"), std::string_view::npos);
        EXPECT_NE(advice.find("without an adapter"), std::string_view::npos);
    }
}

TEST_F(FrmStartTest, AnAdapterThatIsThereButDoesNotOpenIsSaidInItsOwnBox) {
    StartupFacts facts;
    int asked = 0;
    // This callback is consulted only when no adapter opens, and the box it returns takes the
    // place of the hardware-not-present box.
    facts.whyNoAdapterOpened = [&asked]() -> std::optional<StartupBox> {
        ++asked;
        return StartupBox{"The Device Programmer is plugged in, but ...", "Adapter Not Opened"};
    };
    EXPECT_EQ(load(facts), FrmStart::LoadResult::EndProgram);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, "Adapter Not Opened");
    EXPECT_TRUE(window.isUnloaded());
}

TEST_F(FrmStartTest, WhyNoAdapterOpenedIsNotAskedWhenOneOpens) {
    attach();
    StartupFacts facts;
    int asked = 0;
    facts.whyNoAdapterOpened = [&asked]() -> std::optional<StartupBox> {
        ++asked;
        return std::nullopt;
    };
    EXPECT_EQ(load(facts), FrmStart::LoadResult::ShowWindow);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(FrmStartTest, ASecondCopyEndsWithoutTouchingTheAdapter) {
    attach();
    StartupFacts facts;
    // The adapter is attached but never touched, so the check for another copy comes before any
    // attempt to open it.
    facts.anotherCopyRunning = true;
    EXPECT_EQ(load(facts), FrmStart::LoadResult::EndProgram);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "halvenmark-updater already running! ");
    EXPECT_EQ(view.messages[0].title, "");
    EXPECT_EQ(view.messages[0].style, MessageStyle::OkCriticalSystemModal);
    EXPECT_TRUE(adapter.calls().empty());
}

TEST_F(FrmStartTest, FindSuccessLeavesTheDeviceScreen) {
    attach();
    load();
    identifies();
    window.ButtonClick(kFindDeviceButton);
    EXPECT_TRUE(view.visible[kFlashDeviceButton] && view.visible[kAbortFlashButton]);
    EXPECT_FALSE(view.visible[kFindDeviceButton]);
    EXPECT_EQ(view.deviceName, "Satellite receiver");
}

TEST_F(FrmStartTest, FindFailureReturnsToTheStartScreen) {
    attach();
    load();
    operations.check = [this] {
        identifies();
        operations.check();
        view.showMessage("No device detected!", "Check Device", MessageStyle::OkOnly);
        state.OperationFailed = -1;
    };
    window.ButtonClick(kFindDeviceButton);
    expectStartScreen();
}

TEST_F(FrmStartTest, FindThatStopsWithoutFailureIsLeftAsItIs) {
    attach();
    load();
    // No failure is reported and no Flash button was shown, so the window leaves the status and
    // buttons as the operation set them.
    operations.check = [this] { view.setStatusText("Checking Device..."); };
    window.ButtonClick(kFindDeviceButton);
    EXPECT_EQ(view.status, "Checking Device...");
    EXPECT_TRUE(view.onlyButton(kFindDeviceButton));
}

TEST_F(FrmStartTest, SuccessfulFlashShowsTheDoneScreenThenOkReturns) {
    attach();
    load();
    identifies();
    window.ButtonClick(kFindDeviceButton);
    // The flash hides its buttons and shows progress; afterwards the window alone shows OK and
    // kFlashComplete, keeping the device's picture and name.
    operations.flash = [this] {
        view.setButtonVisible(kFlashDeviceButton, false);
        view.setButtonVisible(kAbortFlashButton, false);
        view.setProgressVisible(true);
    };
    window.ButtonClick(kFlashDeviceButton);
    EXPECT_TRUE(view.onlyButton(kOkButton));
    EXPECT_EQ(view.status, text::kFlashComplete);
    EXPECT_EQ(view.deviceName, "Satellite receiver");
    EXPECT_EQ(view.picture, 105);
    window.ButtonClick(kOkButton);
    expectStartScreen();
}

TEST_F(FrmStartTest, FailedFlashReturnsToTheStartScreen) {
    attach();
    load();
    identifies();
    window.ButtonClick(kFindDeviceButton);
    // A failure code of -2 returns to the start screen just as -1 does.
    operations.flash = [this] { state.OperationFailed = -2; };
    window.ButtonClick(kFlashDeviceButton);
    expectStartScreen();
}

// After a failed flash the device may hold part of the new firmware: the start screen says so,
// whatever brings the user back to it, until a flash ends well.
TEST_F(FrmStartTest, AFailedFlashIsSaidBesideTheStartScreenUntilAFlashEndsWell) {
    attach();
    load();
    identifies();
    window.ButtonClick(kFindDeviceButton);
    EXPECT_EQ(view.note, "");
    operations.flash = [this] { state.OperationFailed = -1; };
    window.ButtonClick(kFlashDeviceButton);
    expectStartScreen();
    EXPECT_EQ(view.note, text::kFlashFailedNote);

    // Neither Abort nor a failed Find clears the note; only a flash that ends well does.
    window.ButtonClick(kFindDeviceButton);
    window.ButtonClick(kAbortFlashButton);
    EXPECT_EQ(view.note, text::kFlashFailedNote);
    operations.check = [this] { state.OperationFailed = -1; };
    window.ButtonClick(kFindDeviceButton);
    EXPECT_EQ(view.note, text::kFlashFailedNote);

    identifies();
    window.ButtonClick(kFindDeviceButton);
    operations.flash = [] {};
    window.ButtonClick(kFlashDeviceButton);
    EXPECT_EQ(view.note, "");
    window.ButtonClick(kOkButton);
    expectStartScreen();
    EXPECT_EQ(view.note, "");
}

// A device found without its firmware stays on screen while the user adds the firmware.
TEST_F(FrmStartTest, ADeviceWithoutFirmwareStaysUntilTheNextFindOrAFirmwareChange) {
    attach();
    load();
    // Setting DeviceWithoutFirmware together with a failure keeps the picture and name, but the
    // buttons and status go back to the start screen's.
    auto foundWithoutFirmware = [this] {
        operations.check = [this] {
            view.setPicture(105);
            view.setDeviceName("Satellite receiver");
            state.DeviceWithoutFirmware = true;
            state.OperationFailed = -1;
        };
    };
    foundWithoutFirmware();
    window.ButtonClick(kFindDeviceButton);
    EXPECT_TRUE(view.onlyButton(kFindDeviceButton));
    EXPECT_EQ(view.status, text::kDefaultStatus);
    EXPECT_EQ(view.picture, 105);
    EXPECT_EQ(view.deviceName, "Satellite receiver");
    // A firmware change lets go of a device kept for want of its firmware.
    window.firmwareChanged();
    expectStartScreen();

    // This Find still runs the without-firmware check, so the device is kept again before the next
    // check fails.
    window.ButtonClick(kFindDeviceButton);
    EXPECT_EQ(view.deviceName, "Satellite receiver");
    operations.check = [this] { state.OperationFailed = -1; };  // no device this time
    window.ButtonClick(kFindDeviceButton);
    expectStartScreen();

    // A flag an earlier identification left never keeps a device on screen.
    state.DeviceWithoutFirmware = true;
    // The current check fails without setting the flag, so the flag that was set before the click
    // is the only thing that could keep the device.
    window.ButtonClick(kFindDeviceButton);
    expectStartScreen();
}

// Firmware added or removed while a device found with its firmware is on screen (after one found
// without it, or none before) leaves that device's screen as it is: only a device kept on the
// start screen for want of its firmware is let go.
TEST_F(FrmStartTest, AFirmwareChangeLeavesTheScreenOfADeviceReadyToFlash) {
    attach();
    load();
    // Both rounds share one fixture; the Abort at the end of each round returns to the start
    // screen for the next.
    for (const bool keptBefore : {true, false}) {
        if (keptBefore) {
            operations.check = [this] {
                view.setPicture(300);
                view.setDeviceName("Tandem A Expander");
                state.DeviceWithoutFirmware = true;
                state.OperationFailed = -1;
            };
            window.ButtonClick(kFindDeviceButton);
        }
        identifies();
        window.ButtonClick(kFindDeviceButton);
        window.firmwareChanged();
        EXPECT_EQ(view.picture, 105) << keptBefore;
        EXPECT_EQ(view.deviceName, "Satellite receiver") << keptBefore;
        window.ButtonClick(kAbortFlashButton);
    }
}

// The user cannot close the window while an operation runs; the window says why.
TEST_F(FrmStartTest, AClosingRefusedDuringAFlashSaysTheFlashFinishesFirst) {
    attach();
    load();
    identifies();
    window.ButtonClick(kFindDeviceButton);
    std::string noteDuringFlash;
    // closeRefused is called while the flash is running, so the note read here is the one the user
    // sees during the operation.
    operations.flash = [this, &noteDuringFlash] {
        window.closeRefused();
        noteDuringFlash = view.note;
    };
    window.ButtonClick(kFlashDeviceButton);
    EXPECT_EQ(noteDuringFlash, text::kFlashFinishesFirst);
    EXPECT_EQ(view.note, "");  // the flash has ended: the window may close now
    window.closeRefused();
    EXPECT_EQ(view.note, "");
    // "Find Device" runs no flash: nothing to say of one.
    operations.check = [this] { window.closeRefused(); };
    window.ButtonClick(kFindDeviceButton);
    EXPECT_EQ(view.note, "");
}

TEST_F(FrmStartTest, AbortReturnsToTheStartScreenWithoutAnyExchange) {
    attach();
    load();
    identifies();
    window.ButtonClick(kFindDeviceButton);
    // Earlier exchanges are cleared so that only what Abort itself sends would be recorded.
    adapter.clearCalls();
    window.ButtonClick(kAbortFlashButton);
    expectStartScreen();
    EXPECT_TRUE(adapter.calls().empty());
    EXPECT_EQ(operations.flashes, 0);
}

TEST_F(FrmStartTest, AnEarlierFailureNeverAffectsTheNextClick) {
    attach();
    load();
    identifies();
    // The failure is set before the click, yet the Flash button still shows, so the window does
    // not let an earlier value count against this click.
    state.OperationFailed = -1;
    window.ButtonClick(kFindDeviceButton);
    EXPECT_TRUE(view.visible[kFlashDeviceButton]);
}

TEST_F(FrmStartTest, IsBusyWhileAnOperationRunsAndIgnoresClicksThen) {
    attach();
    load();
    bool busyInside = false;
    // The nested click arrives while the window is busy; checks staying at 1 shows it was ignored.
    operations.check = [this, &busyInside] {
        busyInside = window.isBusy();
        window.ButtonClick(kFindDeviceButton);  // re-entered from a yield
    };
    window.ButtonClick(kFindDeviceButton);
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(operations.checks, 1);
    EXPECT_FALSE(window.isBusy());
}

TEST_F(FrmStartTest, UnloadClosesTheAdapterOnce) {
    attach();
    load();
    adapter.clearCalls();
    window.Unload();
    window.Unload();
    // The second Unload adds nothing: exactly the two calls of the first one are recorded.
    EXPECT_EQ(adapter.calls(),
              (std::vector<std::string>{"FT_SetBitMode(0x44, 0x20)", "FT_Close()"}));
}

TEST_F(FrmStartTest, UnknownIndexDoesNothing) {
    attach();
    load();
    view.events.clear();
    // Index 7 names no button, so the click must leave the view without a single event.
    window.ButtonClick(7);
    EXPECT_TRUE(view.events.empty());
}

}  // namespace
}  // namespace halvenmark
