/*
 * A View that keeps every call made to it so tests can inspect them. Each setter stores its latest
 * value, and several also append to a history. Message boxes, button visibility changes and window
 * closes go into one event list, so a test can check their order. It draws nothing and never
 * blocks, so the routines under test run straight through.
 */
#pragma once

#include <array>
#include <string>
#include <vector>

#include "protocol/View.h"

namespace halvenmark::testing {

struct ShownMessage {
    std::string text;
    std::string title;
    MessageStyle style;
    // Left empty by showMessage. The defaulted == compares all four fields, so a test can compare
    // against an expected message.
    std::string advice = {};  // the program's own, below the text
    bool operator==(const ShownMessage&) const = default;
};

// Records what the routines do to the window.
class RecordingView : public View {
  public:
    std::vector<ShownMessage> messages;
    std::vector<std::string> statusTexts;
    std::string caption;
    std::string status;
    std::string deviceName;
    std::string note;
    std::vector<std::string> notes;  // each note set, in order
    int picture = 0;
    // Indexed by button number. Both arrays start all false, and the index passed must be below
    // kButtonCount.
    std::array<bool, kButtonCount> visible{};
    std::array<bool, kButtonCount> enabled{};
    bool progressVisible = false;
    int progressMax = 0;
    int progressValue = 0;
    std::vector<int> progressValues;
    int yields = 0;
    int closes = 0;
    // Entries look like "message Title", "show 2", "hide 0" or "close". Enabling buttons, notes,
    // status and progress leave no entry.
    std::vector<std::string> events;  // window changes in order, for sequence checks

    void showMessage(std::string_view text, std::string_view title, MessageStyle style) override {
        messages.push_back({std::string(text), std::string(title), style});
        events.push_back("message " + std::string(title));
    }
    void showAdvisedMessage(std::string_view text, std::string_view advice, std::string_view title,
                            MessageStyle style) override {
        messages.push_back({std::string(text), std::string(title), style, std::string(advice)});
        events.push_back("message " + std::string(title));
    }
    void setNote(std::string_view text) override {
        note = std::string(text);
        notes.push_back(note);
    }
    void setCaption(std::string_view text) override { caption = std::string(text); }
    void setStatusText(std::string_view text) override {
        status = std::string(text);
        statusTexts.push_back(status);
    }
    void setDeviceName(std::string_view name) override { deviceName = std::string(name); }
    void setPicture(int id) override { picture = id; }
    void setButtonVisible(int index, bool on) override {
        visible[static_cast<std::size_t>(index)] = on;
        events.push_back((on ? "show " : "hide ") + std::to_string(index));
    }
    void setButtonEnabled(int index, bool on) override {
        enabled[static_cast<std::size_t>(index)] = on;
    }
    void setProgressVisible(bool on) override { progressVisible = on; }
    void setProgressMax(int max) override { progressMax = max; }
    void setProgressValue(int value) override {
        progressValue = value;
        progressValues.push_back(value);
    }
    void yieldToEventLoop() override { ++yields; }
    void closeWindow() override {
        ++closes;
        events.push_back("close");
    }

    // Only this button of the four is visible, and the bar is hidden.
    bool onlyButton(int index) const {
        // For index 1, visible {false, true, false, ...} with the bar hidden gives true. A second
        // visible button or a shown bar gives false.
        for (int i = 0; i < kButtonCount; ++i) {
            if (visible[static_cast<std::size_t>(i)] != (i == index))
                return false;
        }
        return !progressVisible;
    }
};

}  // namespace halvenmark::testing
