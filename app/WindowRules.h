#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/FrmStart.h"
#include "protocol/View.h"

namespace halvenmark {

// What the main window does with key presses, the focus and closing, whatever toolkit draws it:
// each front end asks these rules instead of deciding for itself, so the windows never drift
// apart.
//   - A held key's repeats press nothing.
//   - "Flash Device" takes no key press in the moment it appears: the user must have been able to
//     see which device it will write.
//   - Input that came while an operation ran is dropped once it ends (the front end drains its
//     queue): it was made on a screen the user no longer has in front of them.
//   - The focus settles on the row once it has changed: on the button that stays, else on the
//     first shown of the focus order, else (while a flash runs) on the status line.
//   - The user cannot close the window while an operation runs; the program itself may.
class WindowRules {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kFlashKeyGuard{500};
    // Which shown button takes the focus when the row changes: the one that goes on.
    static constexpr std::array<int, kButtonCount> kFocusOrder{
        kFindDeviceButton, kFlashDeviceButton, kOkButton, kAbortFlashButton};
    // The smallest font a text line shrinks to so that its whole text fits.
    static constexpr double kSmallestReadableFontPoints = 6;
    // Each button's access key, underlined in its caption: Alt and the letter press it (on
    // Windows the letter alone too, where a button has the focus). Buttons shown together never
    // share one; a press by access key is held to the rules of a press key.
    static constexpr std::array<char, kButtonCount> kAccessKeys{'F', 'L', 'A', 'O'};
    static constexpr char kFirmwareAccessKey = 'W';
    // The firmware dialog's: "Add...", "Remove", "Close".
    static constexpr char kAddAccessKey = 'A';
    static constexpr char kRemoveAccessKey = 'R';
    static constexpr char kCloseAccessKey = 'C';

    // CAPTION with its access key marked as both toolkits mark it: "F&lash Device".
    static std::string withAccessKey(std::string_view caption, char key);
    // The button whose access key is KEY (either case), if any.
    static std::optional<int> buttonOfAccessKey(char key);

    // The front end shows or hides button INDEX (`wasShown`: before this change).
    void buttonShown(int index, bool wasShown, bool shown, Clock::time_point now);

    // Whether a press key (Space, Enter) on button INDEX presses it.
    bool keyMayPress(int index, bool autoRepeat, Clock::time_point now) const;

    // Where the focus goes once the row has changed: a button, or nothing for the status line.
    static std::optional<int> focusTarget(std::optional<int> focusedButton,
                                          const std::array<bool, kButtonCount>& shown);

    // Whether a close the user asked for may go ahead (when not, the front end tells the logic,
    // which says why).
    static bool userMayClose(const FrmStart* logic) { return logic == nullptr || !logic->isBusy(); }

    // The program ends when its window has closed: at once, unless the program closed it during
    // an operation (after a USB failure); then once that operation has ended, so that the box it
    // shows after closing the window stays on screen until the user dismisses it.
    static bool programEndsOnClose(const FrmStart* logic) {
        return logic == nullptr || !logic->isBusy();
    }
    static bool programEndsAfterPress(const FrmStart* logic) {
        return logic != nullptr && logic->isUnloaded();
    }

    // The firmware control is offered on the start screen alone ("Find Device" shown), and nothing
    // reaches the firmware (its dialog, a dropped file) while an operation runs: a flash must
    // never see its images change under it.
    static bool firmwareControlShown(bool findDeviceShown) { return findDeviceShown; }
    static bool firmwareMayChange(bool findDeviceShown, const FrmStart* logic) {
        return findDeviceShown && (logic == nullptr || !logic->isBusy());
    }

    // The largest size from `points` down in half points at which `fits` holds, or the
    // smallest readable one.
    static double fittingFontSize(double points, const std::function<bool(double)>& fits);

  private:
    std::optional<Clock::time_point> flashShownAt_;
};

}  // namespace halvenmark
