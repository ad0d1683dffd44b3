#include "catalogue/pack/DurableFiles.h"

#include <algorithm>
#include <system_error>
#include <thread>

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

}  // namespace

#ifdef _WIN32

bool writeFileDurably(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                      std::string& error) {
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
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        written = WriteFile(handle, bytes.data() + done, chunk, &wrote, nullptr) != 0;
        done += wrote;
    }
    written = written && FlushFileBuffers(handle) != 0;
    if (!written) {
        error = systemError(static_cast<int>(GetLastError()));
    }
    CloseHandle(handle);
    return written;
}

bool syncFolder(const std::filesystem::path&, std::string&) {
    return true;  // NTFS keeps its folders' entries in its journal
}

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
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) {
            problem_ = systemError(static_cast<int>(code));
            return;
        }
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
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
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
    if (::fsync(fd) != 0) {
        error = systemError(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = systemError(errno);
        return false;
    }
    return true;
}

bool syncFolder(const std::filesystem::path& folder, std::string& error) {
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
    return synced;
}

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
