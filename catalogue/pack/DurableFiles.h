#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// The file system steps an install of a firmware pack takes, each on disk before the next: a
// file written and flushed, a folder's entries flushed, two folders exchanged in one step where
// the system can, and a lock that one install at a time holds.
namespace halvenmark::catalogue {

// Writes `bytes` as the new file `file` and flushes it to disk; false with the reason in `error`.
bool writeFileDurably(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                      std::string& error);

// Flushes the entries of `folder` (names made, renamed or removed in it) to disk, where the system
// lets a program do that (POSIX); elsewhere its file system keeps them itself.
bool syncFolder(const std::filesystem::path& folder, std::string& error);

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
