#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

// The file system steps an install of a firmware pack takes, each on disk before the next: a
// file written and flushed, a folder's entries flushed, two folders exchanged in one step where
// the system can, and a lock that one install at a time holds.
namespace halvenmark::catalogue {

// What has reached the disk, as each flush returns: a file's bytes, or a folder's entries.
enum class DurableStep { FileSynced, FolderSynced };
using DurableStepWatcher = std::function<void(DurableStep, const std::filesystem::path&)>;

// Tells `watcher` of every flush from now on (an empty one: none told), and returns the watcher
// it replaces. What survives a power cut is what was flushed: a test that watches the flushes
// sees that an install or a record leaves nothing to chance. One watcher for the process.
DurableStepWatcher watchDurableSteps(DurableStepWatcher watcher);

// Writes `bytes` as the new file `file` and flushes it to disk; false with the reason in `error`.
bool writeFileDurably(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                      std::string& error);

// Flushes the entries of `folder` (names made, renamed or removed in it) to disk, where the system
// lets a program do that (POSIX); elsewhere its file system keeps them itself.
bool syncFolder(const std::filesystem::path& folder, std::string& error);

// Makes `folder` and those of its parents that are missing, each flushed into its parent's
// entries: without that, a power cut could take a new folder away with all that is in it.
bool makeFoldersDurably(const std::filesystem::path& folder, std::string& error);

// Exchanges the folders `a` and `b` in one step, where the system can (Linux); false, and nothing
// changed, where it cannot.
bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);

// Held by one process at a time: the lock on the folder `folder` (on POSIX the folder itself is
// locked; on Windows a file in it that is gone once let go). Another process that holds it is
// waited for, up to `wait`.
class FolderLock {
  public:
    FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return held_; }
    // Why it is not held, when it is not.
    const std::string& problem() const { return problem_; }

  private:
    std::intptr_t handle_ = -1;
    bool held_ = false;
    std::string problem_;
};

}  // namespace halvenmark::catalogue
