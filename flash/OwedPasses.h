#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace halvenmark {

// The file in the user's state folder that keeps them.
constexpr const char* kOwedPassesFileName = "owed-passes";

// The loader-area passes that failed flashes left undone, one for each device that owes one.
//
// An expander at version 1.7 or older gets its loader area rewritten after the main pass. The main
// pass writes the new version into the last block of program memory, which identification reads:
// a flash that fails after that block but before the loader area is done leaves a device that
// reports the new version, and a redo would skip the loader area and end "Flash Complete!" over
// the old one. So such an upgrade owes the pass from its start, and its success pays what it owed.
// Devices carry no serial number: another device of the same kind that reports the same version
// may be the one that owes, or one that is whole. Its loader area tells them apart: one that
// already holds the image's bytes owes nothing and pays nothing; one that differs gets the pass,
// and its success pays one debt of its kind and version. What is owed is written to disk before
// the flash sends its first frame, so that a crash or a power cut does not forget it; kept in
// memory alone when there is no file.
class OwedPasses {
  public:
    // Where the updater's session log (or the bench) is told what was owed and why.
    using Notes = std::function<void(std::string_view)>;

    // `file` empty: in memory only. A file that cannot be read, wholly or in part, is said to
    // `notes` and owes nothing it cannot name; one that cannot be written changes nothing of a
    // flash but what it would remember.
    explicit OwedPasses(std::filesystem::path file = {}, Notes notes = {});

    // An upgrade of a device of catalogue key `key`, which will report `version` once its main
    // pass has written the last block, is about to start and owes the loader-area pass until it
    // ends well.
    void owe(std::uint8_t key, std::uint8_t version);
    // Whether some device of `key` that reports `version` owes the pass (not necessarily the one
    // attached).
    bool owes(std::uint8_t key, std::uint8_t version) const;
    // One device of `key` at `version` paid its debt (or, its flash having failed before the
    // version was written, never will owe it).
    void settle(std::uint8_t key, std::uint8_t version);

    // Said to the session log.
    void note(std::string_view text) const;

  private:
    struct Owed {
        std::uint8_t key;
        std::uint8_t version;
    };
    void load();
    void save() const;
    // Keeps the record within what a read of it takes.
    void forgetTheOldest();

    std::filesystem::path file_;
    Notes notes_;
    std::vector<Owed> owed_;
    // The command line's --all flashes several devices at once, each on a thread of its own, over
    // one record.
    mutable std::mutex mutex_;
};

}  // namespace halvenmark
