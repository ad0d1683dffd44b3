#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/HMUModule.h"
#include "link/LinkState.h"
#include "protocol/View.h"

namespace halvenmark {

// The two operations behind the buttons.
class DeviceOperations {
  public:
    virtual ~DeviceOperations() = default;
    virtual void CheckDevice() = 0;
    virtual void FlashDevice() = 0;
};

// A message box start-up shows and ends with: its text and its title.
struct StartupBox {
    std::string text;
    std::string title;
};

// What start-up learns from the platform.
struct StartupFacts {
    bool anotherCopyRunning = false;
    std::string executableName;  // without extension
    int versionMajor = HALVENMARK_VERSION_MAJOR;
    int versionMinor = HALVENMARK_VERSION_MINOR;
    // Asked only when no adapter opened: the box that says why, when an adapter is there (or FTDI's
    // library cannot open any); nothing for the box of an adapter not found.
    std::function<std::optional<StartupBox>()> whyNoAdapterOpened;
    // Whose words the advice uses where it names the connection doctor and how to add firmware.
    bool onWindows = false;
};

// The main window's logic: start-up, the one click handler of the four buttons, the screens
// and the unload. The window itself only renders what this does through View.
class FrmStart {
  public:
    enum class LoadResult { ShowWindow, EndProgram };

    FrmStart(LinkState& state, HMUModule& link, View& view, DeviceOperations& operations)
        : state_(state), link_(link), view_(view), operations_(operations) {}

    LoadResult Load(const StartupFacts& facts);
    void ButtonClick(std::int16_t index);
    void Unload();

    // The user asked to close the window while an operation runs, and was refused: during a
    // flash, the window says why.
    void closeRefused();
    // The firmware was added or removed: a device kept on the start screen goes, as the firmware
    // it was found with has.
    void firmwareChanged();

    // True while a button's operation runs: closing the window must wait for it, or a flash
    // would go on over a closed adapter.
    bool isBusy() const { return busy_; }
    bool isUnloaded() const { return unloaded_; }

  private:
    void showStartScreen(bool keepDevice = false);

    LinkState& state_;
    HMUModule& link_;
    View& view_;
    DeviceOperations& operations_;
    bool busy_ = false;
    bool flashing_ = false;
    bool unloaded_ = false;
    // The last flash failed: until one ends well, the start screen says the device may hold part
    // of the new firmware.
    bool flashFailed_ = false;
    // The start screen shows the device found without its firmware.
    bool deviceKept_ = false;
};

std::string captionFor(int versionMajor, int versionMinor);

}  // namespace halvenmark
