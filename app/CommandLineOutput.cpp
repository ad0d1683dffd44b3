/*
 * Writes what the command line prints, for any number of worker threads, with every public method
 * taking one mutex so that lines never interleave. In Json style every report and progress step is
 * one object per line; in Plain style reports are lines, and progress is printed in steps of 25%.
 * In Terminal style one progress bar per adapter, in setAdapters order, sits at the bottom and is
 * redrawn in place with ANSI cursor moves. Lines printed while the bars are shown are written over
 * them and the bars are drawn again below. endProgress leaves the bars where they stand, so later
 * text prints below them.
 */
#include "app/CommandLineOutput.h"

#include <algorithm>
#include <cstdio>

namespace halvenmark {

namespace {

// Plain output tells progress in steps this big, to keep a log short.
constexpr int kPlainProgressStep = 25;
// Width of the bar between its brackets, in characters.
constexpr int kBarWidth = 30;

// ANSI: the cursor up N lines, and the line cleared from the cursor to its end.
std::string cursorUp(std::size_t lines) {
    return "\x1b[" + std::to_string(lines) + "A";
}
constexpr const char* kClearLine = "\r\x1b[K";

}  // namespace

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    quoted += escaped;
                } else {
                    quoted += c;  // UTF-8 passes as it is
                }
        }
    }
    return quoted + "\"";
}

// The order sets the order of the bar lines, and the count sets both the cursor moves and whether
// lines get a serial prefix.
void CommandLineOutput::setAdapters(const std::vector<std::string>& serials) {
    std::lock_guard guard(lock_);
    serials_ = serials;
}

// Unquoted field values are written as they are, so they must already be valid JSON such as true,
// false or a number.
void CommandLineOutput::report(const std::string& serial, const std::string& text,
                               const std::string& event, const std::vector<JsonField>& fields) {
    std::lock_guard guard(lock_);
    if (style_ == Style::Json) {
        std::string line = "{\"event\":" + jsonString(event) + ",\"serial\":" + jsonString(serial);
        for (const JsonField& field : fields) {
            // Appended apart: GCC 12 warns (-Wrestrict, wrongly) on "," + string.
            line += ',';
            line += jsonString(field.name);
            line += ':';
            line += field.quoted ? jsonString(field.value) : field.value;
        }
        out_ << line << "}\n" << std::flush;
        return;
    }
    // A serial prefix is added only when more than one adapter is working.
    printAbove(serials_.size() > 1 ? serial + ": " + text : text);
}

void CommandLineOutput::say(const std::string& text) {
    std::lock_guard guard(lock_);
    if (style_ != Style::Json) {
        printAbove(text);
    }
}

// Called with the lock held. Once the bars are drawn, the cursor moves up over them, the line is
// written over the first bar, the rest of the screen is cleared (\x1b[J), and the bars are drawn
// again below it.
void CommandLineOutput::printAbove(const std::string& line) {
    if (style_ == Style::Terminal && drawn_) {
        out_ << cursorUp(serials_.size()) << kClearLine << line << "\x1b[J\n";
        drawn_ = false;
        redraw();
        return;
    }
    out_ << line << '\n' << std::flush;
}

std::string CommandLineOutput::barText(const std::string& serial, const Bar& bar) const {
    // A negative percent means no progress has arrived yet: only the serial is shown, with any
    // ending after it.
    if (bar.percent < 0) {
        return bar.ending.empty() ? serial : serial + "  " + bar.ending;
    }
    // Whole characters are filled: 50% gives 15 '#' and 15 '.'.
    const int filled = bar.percent * kBarWidth / 100;
    std::string text = serial + "  [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                       std::to_string(bar.percent) + "%";
    if (!bar.ending.empty()) {
        return text + "  " + bar.ending;
    }
    // The time left is extrapolated linearly: at 20% after 30 s, 30 × 80 / 20 = 120 s, shown as
    // "2:00 left".
    const auto elapsed = std::chrono::steady_clock::now() - bar.started;
    if (bar.percent > 0 && bar.percent < 100) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            elapsed * (100 - bar.percent) / bar.percent);
        char time[32];
        std::snprintf(time, sizeof time, "  %lld:%02lld left",
                      static_cast<long long>(left.count() / 60),
                      static_cast<long long>(left.count() % 60));
        text += time;
    }
    return text;
}

void CommandLineOutput::redraw() {
    // When the bars are already on screen, the cursor first moves back up over the previous
    // drawing so that each line is rewritten in place.
    if (drawn_) {
        out_ << cursorUp(serials_.size());
    }
    for (const std::string& serial : serials_) {
        // A serial that has no progress yet gets a default entry, which is drawn as the serial
        // alone.
        out_ << kClearLine << barText(serial, bars_[serial]) << '\n';
    }
    out_ << std::flush;
    drawn_ = true;
}

void CommandLineOutput::progress(const std::string& serial, int value, int max) {
    // This returns before taking the lock, so a maximum of zero or less never prints anything.
    if (max <= 0) {
        return;
    }
    std::lock_guard guard(lock_);
    Bar& bar = bars_[serial];
    // The product is computed in long long so value × 100 cannot overflow an int: 512 of 2048
    // gives 25.
    const int percent =
        std::clamp(static_cast<int>(static_cast<long long>(value) * 100 / max), 0, 100);
    // The timer restarts at value 0 or at the bar's first report, so the time left covers only the
    // current operation.
    if (value == 0 || bar.percent < 0) {
        bar.started = std::chrono::steady_clock::now();  // a new operation's bar
    }
    // A repeated percentage is dropped, unless an ending is shown: then the new operation has to
    // replace it.
    if (percent == bar.percent && bar.ending.empty()) {
        return;
    }
    bar.ending.clear();  // a new operation on the adapter
    bar.percent = percent;
    switch (style_) {
        case Style::Terminal:
            redraw();
            break;
        case Style::Json:
            out_ << "{\"event\":\"progress\",\"serial\":" << jsonString(serial)
                 << ",\"percent\":" << percent << "}\n"
                 << std::flush;
            break;
        case Style::Plain:
            // A line is printed at the first report and each time the percentage crosses into
            // another 25% band, so a whole run prints 0, 25, 50, 75 and 100.
            if (percent / kPlainProgressStep != bar.shownPercent / kPlainProgressStep ||
                bar.shownPercent < 0) {
                bar.shownPercent = percent;
                const std::string line = "progress: " + std::to_string(percent) + "%";
                out_ << (serials_.size() > 1 ? serial + ": " + line : line) << '\n' << std::flush;
            }
            break;
    }
}

void CommandLineOutput::finish(const std::string& serial, const std::string& ending, bool whole) {
    std::lock_guard guard(lock_);
    // Only the terminal bars show an ending; the other styles already have the report line that
    // follows.
    if (style_ != Style::Terminal) {
        return;  // the line that says how it ended is enough
    }
    Bar& bar = bars_[serial];
    bar.ending = ending;
    if (whole) {
        bar.percent = 100;
    }
    // The bar is redrawn only when the bars are on screen; otherwise the next redraw shows the
    // ending.
    if (drawn_) {
        redraw();
    }
}

void CommandLineOutput::endProgress() {
    // With drawn_ false, the next line is printed below the bars without moving the cursor, and a
    // new redraw starts fresh underneath.
    std::lock_guard guard(lock_);
    drawn_ = false;
}

}  // namespace halvenmark
