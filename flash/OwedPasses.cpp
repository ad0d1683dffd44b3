#include "flash/OwedPasses.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "catalogue/Utf8Path.h"
#include "catalogue/pack/DurableFiles.h"

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

// One line per owed pass: "loader-area KEY VERSION", both as two hexadecimal digits.
constexpr std::string_view kWord = "loader-area";
// Each debt is a device left by a failed flash and not flashed since; far fewer than this are ever
// owed at once. Past it the oldest go first: the newest are the devices still on the bench.
constexpr std::size_t kMostLines = 256;
// Far more than kMostLines lines take: a longer file is no record this program wrote.
constexpr std::streamsize kMostBytes = 16 * 1024;

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::optional<std::uint8_t> hexByte(std::string_view text) {
    if (text.size() != 2 || !std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        })) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(std::stoul(std::string(text), nullptr, 16));
}

// "loader-area KEY VERSION" and nothing else.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first == line.npos ? first : first + 1);
    if (first == line.npos || second == line.npos || line.substr(0, first) != kWord) {
        return std::nullopt;
    }
    const auto key = hexByte(line.substr(first + 1, second - first - 1));
    const auto version = hexByte(line.substr(second + 1));
    if (!key || !version) {
        return std::nullopt;
    }
    return std::pair{*key, *version};
}

}  // namespace

OwedPasses::OwedPasses(fs::path file, Notes notes)
    : file_(std::move(file)), notes_(std::move(notes)) {
    if (!file_.empty()) {
        load();
    }
}

void OwedPasses::note(std::string_view text) const {
    if (notes_) {
        notes_(text);
    }
}

void OwedPasses::load() {
    std::error_code error;
    // Not there, nor perhaps its folder (which reports an error with it): nothing was ever owed.
    if (fs::symlink_status(file_, error).type() == fs::file_type::not_found) {
        return;
    }
    const std::string where = "owed passes: " + utf8Of(file_);
    std::ifstream in(file_, std::ios::binary);
    if (!fs::is_regular_file(file_, error) || !in) {
        note(where + " cannot be read: nothing it names is owed");
        return;
    }
    std::string text(static_cast<std::size_t>(kMostBytes) + 1, '\0');
    in.read(text.data(), kMostBytes + 1);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        note(where + " cannot be read: nothing it names is owed");
        return;
    }
    if (text.size() > static_cast<std::size_t>(kMostBytes)) {
        note(where + " is no record of this program's: nothing it names is owed");
        return;
    }
    std::size_t unreadable = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const auto owed = parseLine(line);
        if (owed) {
            owed_.push_back({owed->first, owed->second});
        } else if (!line.empty()) {
            ++unreadable;
        }
    }
    if (unreadable > 0) {
        note(where + ": " + std::to_string(unreadable) +
             " line(s) not understood, owing nothing; " + std::to_string(owed_.size()) +
             " owed pass(es) read");
    }
    forgetTheOldest();
}

void OwedPasses::forgetTheOldest() {
    if (owed_.size() <= kMostLines) {
        return;
    }
    const std::size_t forgotten = owed_.size() - kMostLines;
    owed_.erase(owed_.begin(), owed_.begin() + static_cast<std::ptrdiff_t>(forgotten));
    note("owed passes: more than " + std::to_string(kMostLines) + " are owed; the oldest " +
         std::to_string(forgotten) + " are forgotten");
}

void OwedPasses::owe(std::uint8_t key, std::uint8_t version) {
    std::lock_guard guard(mutex_);
    owed_.push_back({key, version});
    forgetTheOldest();
    save();
}

bool OwedPasses::owes(std::uint8_t key, std::uint8_t version) const {
    std::lock_guard guard(mutex_);
    return std::any_of(owed_.begin(), owed_.end(), [&](const Owed& owed) {
        return owed.key == key && owed.version == version;
    });
}

void OwedPasses::settle(std::uint8_t key, std::uint8_t version) {
    std::lock_guard guard(mutex_);
    const auto one = std::find_if(owed_.begin(), owed_.end(), [&](const Owed& owed) {
        return owed.key == key && owed.version == version;
    });
    if (one != owed_.end()) {
        owed_.erase(one);
        save();
    }
}

// Written beside the file, flushed, renamed over it and the folder flushed: a crash or a power
// cut leaves the old record or the new one, and the new one once this returns.
void OwedPasses::save() const {
    if (file_.empty()) {
        return;
    }
    std::string text;
    for (const Owed& owed : owed_) {
        text += std::string(kWord) + ' ' + hex(owed.key) + ' ' + hex(owed.version) + '\n';
    }
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    fs::path fresh = file_;
    fresh += ".new";
    std::error_code error;
    std::string problem;
    if (catalogue::makeFoldersDurably(folder, problem)) {
        fs::remove(fresh, error);  // what a crash left of an earlier write
    }
    const bool written =
        problem.empty() && !error &&
        catalogue::writeFileDurably(
            fresh, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, problem);
    if (written) {
        fs::rename(fresh, file_, error);
        if (error) {
            problem = error.message();
            fs::remove(fresh, error);
        } else if (catalogue::syncFolder(folder, problem)) {
            return;
        }
    } else if (problem.empty()) {
        problem = error.message();
    }
    note("owed passes: " + utf8Of(file_) + " cannot be written (" + problem +
         "): what this flash owes is remembered until the program ends");
}

}  // namespace halvenmark
