/*
 * Implements the window and transfer callbacks as printed lines. Most setters print only when the
 * value changes, so repeated calls stay silent. The screen is worked out from which of the four
 * buttons are visible and whether the progress bar shows, and it prints only on a change.
 * beginAction and endAction bracket each action so that a progress line follows any action that
 * used the bar.
 */
#include "tools/bench/BenchView.h"

#include <cstdio>

namespace halvenmark::bench {

namespace {

// The title a box without one of its own carries: the program's name.
constexpr std::string_view kApplicationTitle = "halvenmark-updater";

// Each byte prints as a space and two uppercase hex digits, such as "tx: 01 AB"; an empty span
// prints "rx: (none)". text[4] holds the space, two digits and the terminator.
void hexLine(std::ostream& out, const char* label, std::span<const std::uint8_t> bytes) {
    out << label;
    if (bytes.empty()) {
        out << " (none)";
    }
    for (std::uint8_t value : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, " %02X", value);
        out << text;
    }
    out << '\n';
}

}  // namespace

const char* screenName(Screen screen) {
    switch (screen) {
        case Screen::Start:
            return "start";
        case Screen::Device:
            return "device";
        case Screen::Flashing:
            return "flashing";
        case Screen::Done:
            return "done";
    }
    // Reached only for a value outside the four named screens.
    return "?";
}

// For example, flash and abort shown with the bar hidden gives Device; the bar shown alongside any
// button gives nullopt.
std::optional<Screen> BenchView::screen() const {
    const bool find = visible_[kFindDeviceButton];
    const bool flash = visible_[kFlashDeviceButton];
    const bool abort = visible_[kAbortFlashButton];
    const bool ok = visible_[kOkButton];
    const int buttons = find + flash + abort + ok;
    if (progressVisible_ && buttons == 0)
        return Screen::Flashing;
    if (progressVisible_)
        return std::nullopt;
    if (find && buttons == 1)
        return Screen::Start;
    if (flash && abort && buttons == 2)
        return Screen::Device;
    if (ok && buttons == 1)
        return Screen::Done;
    return std::nullopt;  // between two screens
}

// A nullopt screen between two screens is not printed, and shownScreen_ keeps the last one that
// was.
void BenchView::screenMayHaveChanged() {
    const auto now = screen();
    if (now && now != shownScreen_) {
        shownScreen_ = now;
        out_ << "screen: " << screenName(*now) << '\n';
    }
}

// Every box is counted, and runSimulated's exit code depends on that count; the style is ignored.
void BenchView::showMessage(std::string_view text, std::string_view title, MessageStyle) {
    ++messages_;
    out_ << "message: " << (title.empty() ? kApplicationTitle : title) << " | " << text << '\n';
}

// The box's own advice follows its line; the window's note beside the status line is another.
void BenchView::showAdvisedMessage(std::string_view text, std::string_view advice,
                                   std::string_view title, MessageStyle style) {
    showMessage(text, title, style);
    out_ << "note: " << advice << '\n';
}

// note_ starts empty, so a first empty note prints nothing.
void BenchView::setNote(std::string_view note) {
    if (note != note_) {
        note_ = std::string(note);
        out_ << "note: " << note_ << '\n';
    }
}

void BenchView::setStatusText(std::string_view text) {
    if (text != status_) {
        status_ = std::string(text);
        out_ << "status: " << status_ << '\n';
    }
}

void BenchView::setDeviceName(std::string_view name) {
    if (name != device_) {
        device_ = std::string(name);
        out_ << "device: " << device_ << '\n';
    }
}

// picture_ starts empty, so the first call prints even when the id is 0.
void BenchView::setPicture(int pictureId) {
    if (picture_ != pictureId) {
        picture_ = pictureId;
        out_ << "picture: " << pictureId << '\n';
    }
}

void BenchView::setButtonVisible(int index, bool visible) {
    visible_[static_cast<std::size_t>(index)] = visible;
    screenMayHaveChanged();
}

void BenchView::setProgressVisible(bool visible) {
    progressVisible_ = visible;
    // Hiding the bar does not clear barUsed_; only beginAction does.
    barUsed_ = barUsed_ || visible;
    screenMayHaveChanged();
}

void BenchView::setProgressMax(int max) {
    progressMax_ = max;
    barUsed_ = true;
}

void BenchView::setProgressValue(int value) {
    progressValue_ = value;
    barUsed_ = true;
}

// This prints the last value and maximum, for example "progress: 37/100" with the default maximum.
void BenchView::endAction() {
    if (barUsed_) {
        out_ << "progress: " << progressValue_ << '/' << progressMax_ << '\n';
    }
}

void BenchView::onWrite(std::span<const std::uint8_t> bytes) {
    hexLine(out_, "tx:", bytes);
}

void BenchView::onRead(std::span<const std::uint8_t> bytes) {
    hexLine(out_, "rx:", bytes);
}

void BenchView::onPurge() {
    out_ << "purge\n";
}

}  // namespace halvenmark::bench
