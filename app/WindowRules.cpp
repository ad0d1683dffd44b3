/*
 * Implements the window rules as checks over button indices. The only state is when "Flash Device"
 * last appeared, so the front end must report every visibility change through buttonShown before
 * asking keyMayPress.
 */
#include "app/WindowRules.h"

namespace halvenmark {

namespace {

// ASCII-only upper-casing, so access keys compare either case without depending on the locale.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void WindowRules::buttonShown(int index, bool wasShown, bool shown, Clock::time_point now) {
    // Only a hidden-to-shown change restarts the guard; showing an already shown button keeps the
    // earlier time.
    if (index == kFlashDeviceButton && shown && !wasShown) {
        flashShownAt_ = now;
    }
}

bool WindowRules::keyMayPress(int index, bool autoRepeat, Clock::time_point now) const {
    if (autoRepeat) {
        return false;
    }
    // Example: shown at t, a press at t+300 ms is refused and one at t+500 ms allowed; before the
    // button has ever been shown there is no guard.
    return index != kFlashDeviceButton || !flashShownAt_ || now - *flashShownAt_ >= kFlashKeyGuard;
}

std::optional<int> WindowRules::focusTarget(std::optional<int> focusedButton,
                                            const std::array<bool, kButtonCount>& shown) {
    if (focusedButton && shown[static_cast<std::size_t>(*focusedButton)]) {
        return focusedButton;
    }
    for (int index : kFocusOrder) {
        if (shown[static_cast<std::size_t>(index)]) {
            return index;
        }
    }
    return std::nullopt;
}

std::string WindowRules::withAccessKey(std::string_view caption, char key) {
    std::string marked(caption);
    // Marks the first matching letter, whatever its case: "Flash Device" with 'L' gives "F&lash
    // Device"; with no match the caption comes back unmarked.
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (upper(marked[i]) == upper(key)) {
            marked.insert(i, 1, '&');
            return marked;
        }
    }
    return marked;
}

std::optional<int> WindowRules::buttonOfAccessKey(char key) {
    for (int index = 0; index < kButtonCount; ++index) {
        if (kAccessKeys[static_cast<std::size_t>(index)] == upper(key)) {
            return index;
        }
    }
    return std::nullopt;
}

double WindowRules::fittingFontSize(double points, const std::function<bool(double)>& fits) {
    // Steps down in half points, for example 9, 8.5 … 6. When none fits, or `points` is already
    // below 6, the result is 6 anyway.
    for (double size = points; size >= kSmallestReadableFontPoints; size -= 0.5) {
        if (fits(size)) {
            return size;
        }
    }
    return kSmallestReadableFontPoints;
}

}  // namespace halvenmark
