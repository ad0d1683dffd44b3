#include "app/AdapterLock.h"

#ifdef _WIN32
// The file system's calls alone: nothing below the windows includes the window headers. (The
// base types first.)
#include <windef.h>
// The calls.
#include <fileapi.h>
#include <handleapi.h>
#include <minwinbase.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace halvenmark {

namespace {

std::filesystem::path lockFile(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder / ("adapter-" + name + ".lock");
}

}  // namespace

std::string AdapterLock::lockNameOf(const std::string& kind, const std::string& serial) {
    if (serial.empty()) {
        return kind;
    }
    // A serial number is the adapter's own text: only its letters and digits reach a file name.
    std::string name = "serial-";
    for (const char c : serial) {
        const bool plain =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        name += plain ? c : '_';
    }
    return name;
}

#ifdef _WIN32

AdapterLock::AdapterLock(const std::filesystem::path& folder, const std::string& name) {
    if (folder.empty()) {
        return;
    }
    const std::filesystem::path file = lockFile(folder, name);
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        CloseHandle(handle);
        held_ = false;
        return;
    }
    handle_ = handle;
}

AdapterLock::~AdapterLock() {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));  // lets the lock go
    }
}

#else

AdapterLock::AdapterLock(const std::filesystem::path& folder, const std::string& name) {
    if (folder.empty()) {
        return;
    }
    const std::filesystem::path file = lockFile(folder, name);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        held_ = false;
        return;
    }
    fd_ = fd;
}

AdapterLock::~AdapterLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // lets the lock go
    }
}

#endif

}  // namespace halvenmark
