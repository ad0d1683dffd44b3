#include "flash/OwedPasses.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

// One line per owed pass: "loader-area KEY VERSION", both as two hexadecimal digits.
constexpr const char* kWord = "loader-area";
constexpr std::size_t kMostLines = 256;

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

}  // namespace

OwedPasses::OwedPasses(fs::path file) : file_(std::move(file)) {
    if (file_.empty()) {
        return;
    }
    std::ifstream in(file_);
    std::string line;
    while (owed_.size() < kMostLines && std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        unsigned key = 0;
        unsigned version = 0;
        if (words >> word >> std::hex >> key >> version && word == kWord && key <= 0xFF &&
            version <= 0xFF) {
            owed_.push_back({static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(version)});
        }
    }
}

void OwedPasses::owe(std::uint8_t key, std::uint8_t version) {
    std::lock_guard guard(mutex_);
    std::erase_if(owed_, [key](const Owed& owed) { return owed.key == key; });
    owed_.push_back({key, version});
    save();
}

bool OwedPasses::owes(std::uint8_t key, std::uint8_t version) const {
    std::lock_guard guard(mutex_);
    return std::any_of(owed_.begin(), owed_.end(), [&](const Owed& owed) {
        return owed.key == key && owed.version == version;
    });
}

void OwedPasses::settle(std::uint8_t key) {
    std::lock_guard guard(mutex_);
    if (holding_) {
        heldSettles_.push_back(key);
        return;
    }
    const auto before = owed_.size();
    std::erase_if(owed_, [key](const Owed& owed) { return owed.key == key; });
    if (owed_.size() != before) {
        save();
    }
}

void OwedPasses::holdSettles() {
    std::lock_guard guard(mutex_);
    holding_ = true;
}

void OwedPasses::releaseSettles(const std::vector<std::uint8_t>& failed) {
    {
        std::lock_guard guard(mutex_);
        holding_ = false;
    }
    for (const std::uint8_t key : std::exchange(heldSettles_, {})) {
        if (std::find(failed.begin(), failed.end(), key) == failed.end()) {
            settle(key);
        }
    }
}

// Written beside the file and renamed over it: a crash leaves the old record or the new one.
void OwedPasses::save() const {
    if (file_.empty()) {
        return;
    }
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    fs::path fresh = file_;
    fresh += ".new";
    {
        std::ofstream out(fresh, std::ios::trunc);
        for (const Owed& owed : owed_) {
            out << kWord << ' ' << hex(owed.key) << ' ' << hex(owed.version) << '\n';
        }
        if (!out.flush()) {
            fs::remove(fresh, error);
            return;
        }
    }
    fs::rename(fresh, file_, error);
}

}  // namespace halvenmark
