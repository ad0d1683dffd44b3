/*
 * Drives the main window: Load either shows the window with only Find Device or ends the program,
 * ButtonClick runs one operation per click, and Unload closes the adapter once. The operations
 * report back through the shared LinkState, whose OperationFailed and DeviceWithoutFirmware are
 * cleared before each click. Flags for busy, flashing, unloaded, a failed flash and a kept device
 * decide what the start screen shows and which outside calls are ignored.
 */
#include "app/FrmStart.h"

#include "catalogue/DeviceCatalogue.h"
#include "protocol/Messages.h"

namespace halvenmark {

std::string captionFor(int versionMajor, int versionMinor) {
    return std::string(text::kCaptionPrefix) + std::to_string(versionMajor) + "." +
           std::to_string(versionMinor);
}

FrmStart::LoadResult FrmStart::Load(const StartupFacts& facts) {
    if (facts.anotherCopyRunning) {
        // A second copy gets a critical box and ends before it touches the adapter.
        view_.showMessage(facts.executableName + std::string(text::kAlreadyRunning), "",
                          MessageStyle::OkCriticalSystemModal);
        Unload();
        return LoadResult::EndProgram;
    }
    state_.DefaultStatusText = std::string(text::kDefaultStatus);
    view_.setStatusText(state_.DefaultStatusText);
    view_.setCaption(captionFor(facts.versionMajor, facts.versionMinor));

    link_.OpenAdapter();
    // LinkStatus is read right after OpenAdapter; any value other than ft::kOk ends the program.
    if (state_.LinkStatus != ft::kOk) {
        // The adapter is unloaded before the box is shown, so nothing stays open while the box
        // waits.
        Unload();
        const std::optional<StartupBox> why =
            facts.whyNoAdapterOpened ? facts.whyNoAdapterOpened() : std::nullopt;
        if (why) {
            view_.showMessage(why->text, why->title, MessageStyle::OkOnly);
        } else {
            view_.showAdvisedMessage(
                text::kAdapterNotFound,
                facts.onWindows ? text::kNoAdapterAdviceWindows : text::kNoAdapterAdviceLinux,
                text::kHardwareNotPresent, MessageStyle::OkOnly);
        }
        return LoadResult::EndProgram;
    }
    view_.setProgressVisible(false);
    view_.setPicture(catalogue::kGenericPictureId);
    view_.setButtonVisible(kFindDeviceButton, true);
    view_.setButtonVisible(kFlashDeviceButton, false);
    view_.setButtonVisible(kAbortFlashButton, false);
    view_.setButtonVisible(kOkButton, false);
    return LoadResult::ShowWindow;
}

void FrmStart::ButtonClick(std::int16_t index) {
    // Guards against a second click arriving during an operation, and against clicks after Unload.
    if (busy_ || unloaded_) {
        return;  // an operation is running, or the window is gone
    }
    busy_ = true;
    // Cleared first so that a failure or missing firmware from an earlier click cannot be taken
    // for this one's.
    state_.OperationFailed = 0;
    state_.DeviceWithoutFirmware = false;
    switch (index) {
        case kFindDeviceButton:
            // Reset before the check, so only a check that fails with DeviceWithoutFirmware keeps
            // the device shown again.
            deviceKept_ = false;
            operations_.CheckDevice();
            // On success the screen is left as the operation set it, showing the device found.
            if (state_.OperationFailed != 0) {
                // A device found without its firmware stays on screen while the user adds it.
                showStartScreen(state_.DeviceWithoutFirmware);
            }
            break;
        case kFlashDeviceButton:
            view_.setNote("");
            // Set only around FlashDevice, so that closeRefused explains the refusal only during a
            // flash.
            flashing_ = true;
            operations_.FlashDevice();
            flashing_ = false;
            if (state_.OperationFailed != 0) {
                flashFailed_ = true;
                showStartScreen();
            } else {
                // A flash that ends well clears the warning that the device may hold a partial
                // image.
                flashFailed_ = false;
                view_.setButtonVisible(kOkButton, true);
                view_.setButtonVisible(kFlashDeviceButton, false);
                view_.setButtonVisible(kAbortFlashButton, false);
                view_.setProgressVisible(false);
                view_.setStatusText(text::kFlashComplete);
                view_.setNote("");
            }
            break;
        // Abort and OK both return to the start screen; any other index does nothing but still
        // clears busy_.
        case kAbortFlashButton:
        case kOkButton:
            showStartScreen();
            break;
        default:
            break;
    }
    busy_ = false;
}

void FrmStart::closeRefused() {
    if (flashing_ && !unloaded_) {
        view_.setNote(text::kFlashFinishesFirst);
    }
}

void FrmStart::firmwareChanged() {
    // Only a device kept on the start screen is dropped, and never during an operation or after
    // unload.
    if (!deviceKept_ || busy_ || unloaded_) {
        return;
    }
    deviceKept_ = false;
    view_.setPicture(catalogue::kGenericPictureId);
    view_.setDeviceName("");
}

void FrmStart::showStartScreen(bool keepDevice) {
    if (unloaded_) {
        return;
    }
    // keepDevice leaves the picture and the device name of the device found without its firmware.
    if (!keepDevice) {
        view_.setPicture(catalogue::kGenericPictureId);
    }
    view_.setButtonVisible(kFindDeviceButton, true);
    view_.setButtonVisible(kFlashDeviceButton, false);
    view_.setButtonVisible(kAbortFlashButton, false);
    view_.setButtonVisible(kOkButton, false);
    view_.setProgressVisible(false);
    view_.setStatusText(state_.DefaultStatusText);
    if (!keepDevice) {
        view_.setDeviceName("");
    }
    deviceKept_ = keepDevice;
    // Until a flash ends well, the device may hold part of the new firmware.
    view_.setNote(flashFailed_ ? text::kFlashFailedNote : std::string_view());
}

void FrmStart::Unload() {
    // Repeated calls, from the start-up failures and from the window's close, close the adapter
    // only once.
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    link_.CloseAdapter();
}

}  // namespace halvenmark
