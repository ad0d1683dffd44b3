#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace halvenmark {

// The file in the user's state folder that keeps them.
constexpr const char* kOwedPassesFileName = "owed-passes";

// What a failed flash left undone that the next flash of the same kind of device must do.
//
// An expander at version 1.7 or older gets its loader area rewritten after the main pass. The main
// pass writes the new version into the last block of program memory, which identification reads:
// a flash that fails after that block but before the loader area is done leaves a device that
// reports the new version, and a redo would skip the loader area and end "Flash Complete!" over
// the old one. So the pass is owed from the moment such an upgrade starts until a flash of that
// device ends well, and a device of that kind that reports the version being written gets it.
// Kept in memory for the run and, with a file, for the next run (an unplugged adapter needs a
// restart).
class OwedPasses {
  public:
    // `file` empty: in memory only. A file that cannot be read or written changes nothing of a
    // flash but what it would remember.
    explicit OwedPasses(std::filesystem::path file = {});

    // An upgrade of a device of catalogue key `key` that owes the loader-area pass once it has
    // written `version` (the version its device will then report) is about to start.
    void owe(std::uint8_t key, std::uint8_t version);
    // Whether a device of `key` that reports `version` is owed the pass.
    bool owes(std::uint8_t key, std::uint8_t version) const;
    // A flash of a device of `key` ended well: it owes nothing.
    void settle(std::uint8_t key);

    // Several devices flashed at once (the command line's --all): a debt is kept by kind, so one
    // device's flash ending well must not settle what another of its kind, failing beside it, owes.
    // From here on settles wait for releaseSettles, which does them but for the kinds in `failed`.
    // The calls may come from several threads.
    void holdSettles();
    void releaseSettles(const std::vector<std::uint8_t>& failed);

  private:
    struct Owed {
        std::uint8_t key;
        std::uint8_t version;
    };
    void save() const;

    std::filesystem::path file_;
    std::vector<Owed> owed_;
    mutable std::mutex mutex_;
    bool holding_ = false;
    std::vector<std::uint8_t> heldSettles_;
};

}  // namespace halvenmark
