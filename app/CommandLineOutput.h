#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace halvenmark {

// One name and value of a JSON event; numbers and true/false go unquoted.
struct JsonField {
    std::string name;
    std::string value;
    bool quoted = true;
};

// What the command line prints, from any number of workers at once: whole lines for people, each
// prefixed with its adapter's serial number when several adapters work; on a terminal a progress
// line per adapter redrawn in place below them; or, for scripts, one JSON object per line. Every
// line is written whole under one lock, so that lines never mix.
class CommandLineOutput {
  public:
    enum class Style { Plain, Terminal, Json };

    CommandLineOutput(std::ostream& out, Style style) : out_(out), style_(style) {}

    // The adapters that work, in order: each gets its progress line; several get prefixes.
    void setAdapters(const std::vector<std::string>& serials);
    bool json() const { return style_ == Style::Json; }

    // A line for people about one adapter's device, or the event `event` with `fields` for
    // scripts (the serial comes first in each).
    void report(const std::string& serial, const std::string& text, const std::string& event,
                const std::vector<JsonField>& fields);
    // A line for people that concerns no adapter (the summary, a question); nothing in JSON.
    void say(const std::string& text);
    // How far one adapter's operation is.
    void progress(const std::string& serial, int value, int max);
    // One adapter's operation is over: on a terminal its progress line says `ending` ("done",
    // "failed") in place of a time left, full where the operation went `whole`.
    void finish(const std::string& serial, const std::string& ending, bool whole);
    // The progress lines are left as they stand, below what was printed.
    void endProgress();

  private:
    struct Bar {
        int percent = -1;
        int shownPercent = -1;
        std::chrono::steady_clock::time_point started;
        std::string ending;  // how the operation ended; empty while it runs
    };
    void printAbove(const std::string& line);
    void redraw();
    std::string barText(const std::string& serial, const Bar& bar) const;

    std::mutex lock_;
    std::ostream& out_;
    Style style_;
    std::vector<std::string> serials_;
    std::map<std::string, Bar> bars_;
    bool drawn_ = false;  // the progress lines are on the terminal
};

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

}  // namespace halvenmark
