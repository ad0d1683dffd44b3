/*
 * Puts an install's file-system steps on disk with the platform's own calls. New files are created
 * exclusively, written and flushed. Folders' entries are flushed on POSIX and taken as kept on
 * Windows, and each new folder is flushed into its parent. Every successful flush is reported to
 * one process-wide watcher, guarded by a mutex. FolderLock takes the install lock in its
 * constructor, retrying every 50 ms until the wait runs out, and lets it go when destroyed.
 */
#include "catalogue/pack/DurableFiles.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
// The file system's calls alone: nothing below the windows includes the window headers. (The
// base types first.)
#include <windef.h>
// The calls.
#include <winbase.h>
#include <winerror.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace halvenmark::catalogue {

namespace {

constexpr std::chrono::milliseconds kLockRetry{50};
#ifdef _WIN32
constexpr const wchar_t* kLockFileName = L"halvenmark-install.lock";
#endif

std::string systemError(int code) {
    return std::system_category().message(code);
}

// The watcher is called with this mutex held, so a watcher that itself calls watchDurableSteps
// would block forever.
std::mutex watcherLock;
DurableStepWatcher watcher;

void reached(DurableStep step, const std::filesystem::path& path) {
    const std::lock_guard hold(watcherLock);
    if (watcher) {
        watcher(step, path);
    }
}

}  // namespace

DurableStepWatcher watchDurableSteps(DurableStepWatcher next) {
    const std::lock_guard hold(watcherLock);
    return std::exchange(watcher, std::move(next));
}

bool makeFoldersDurably(const std::filesystem::path& folder, std::string& error) {
    std::filesystem::path at = std::filesystem::absolute(folder).lexically_normal();
    // A path ending in a separator has an empty filename; stepping to its parent makes the walk
    // below start at the folder itself.
    if (!at.has_filename()) {
        at = at.parent_path();
    }
    std::vector<std::filesystem::path> missing;
    std::error_code failure;
    // Collects the missing folders, deepest first, up to the first one that exists or to the root.
    while (at.has_relative_path() && !std::filesystem::exists(at, failure)) {
        missing.push_back(at);
        at = at.parent_path();
    }
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        error = failure.message();
        return false;
    }
    // Goes outermost first and flushes each new folder's parent: with /a present and /a/b/c asked
    // for, /a is flushed for b, then /a/b for c.
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (!syncFolder(made->parent_path(), error)) {
            return false;
        }
    }
    return true;
}

#ifdef _WIN32

bool writeFileDurably(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                      std::string& error) {
    // CREATE_NEW fails on an existing file, and share mode 0 keeps others out while it is written.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = systemError(static_cast<int>(GetLastError()));
        return false;
    }
    std::size_t done = 0;
    bool written = true;
    while (written && done < bytes.size()) {
        DWORD wrote = 0;
        // WriteFile takes a DWORD count, so at most 1 MiB goes per call.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        written = WriteFile(handle, bytes.data() + done, chunk, &wrote, nullptr) != 0;
        done += wrote;
    }
    written = written && FlushFileBuffers(handle) != 0;
    if (!written) {
        // Read before CloseHandle, which could change the last error.
        error = systemError(static_cast<int>(GetLastError()));
    }
    CloseHandle(handle);
    if (written) {
        reached(DurableStep::FileSynced, file);
    }
    return written;
}

// Reports the step as reached, so a watcher sees folder steps on Windows too.
bool syncFolder(const std::filesystem::path& folder, std::string&) {
    // NTFS keeps its folders' entries in its journal.
    reached(DurableStep::FolderSynced, folder);
    return true;
}

// No one-step exchange here: callers get false with both folders untouched.
bool exchangeFolders(const std::filesystem::path&, const std::filesystem::path&) {
    return false;
}

FolderLock::FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
    const std::filesystem::path file = folder / kLockFileName;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Opened by one process at a time; gone with the last handle.
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(handle);
            held_ = true;
            return;
        }
        const DWORD code = GetLastError();
        // Only these two errors mean another process holds the lock; any other error gives up at
        // once.
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
            problem_ = systemError(static_cast<int>(code));
            return;
        }
        // Checked after a failed try, so a zero wait still tries once.
        if (std::chrono::steady_clock::now() >= until) {
            problem_ = "another install of a firmware pack is running";
            return;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

FolderLock::~FolderLock() {
    if (held_) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

#else

bool writeFileDurably(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                      std::string& error) {
    // O_EXCL makes an existing file an error, as CREATE_NEW does on Windows.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write cut short by a signal is retried; after a partial write the loop goes on from
        // where it stopped.
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            error = systemError(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The bytes reach disk before the watcher hears of it, and a failing close counts as a failure
    // too.
    if (::fsync(fd) != 0) {
        error = systemError(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = systemError(errno);
        return false;
    }
    reached(DurableStep::FileSynced, file);
    return true;
}

bool syncFolder(const std::filesystem::path& folder, std::string& error) {
    // A folder's entries are flushed through a read-only descriptor on the folder itself.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) {
        error = systemError(errno);
    }
    ::close(fd);
    if (synced) {
        reached(DurableStep::FolderSynced, folder);
    }
    return synced;
}

// Works only where the headers define RENAME_EXCHANGE; on any failure it just returns false and
// keeps no reason.
bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef RENAME_EXCHANGE
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    return false;
#endif
}

FolderLock::FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem_ = systemError(errno);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    // Non-blocking with retries, so the wait can end at the deadline; EINTR is retried like a busy
    // lock.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            problem_ = systemError(errno);
            ::close(fd);
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            problem_ = "another install of a firmware pack is running";
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
    // The descriptor stays open for the object's life, and the lock lasts as long as it does.
    handle_ = fd;
    held_ = true;
}

FolderLock::~FolderLock() {
    if (held_) {
        ::close(static_cast<int>(handle_));  // closing lets the lock go
    }
}

#endif

}  // namespace halvenmark::catalogue
