#include "link/DynamicLibrary.h"

#include <utility>

#ifdef _WIN32
// The loader's calls alone: nothing below the windows includes the window headers. (The base
// types first.)
#include <windef.h>
// The calls.
#include <errhandlingapi.h>
#include <fileapi.h>
#include <libloaderapi.h>
#include <stringapiset.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <system_error>
#else
#include <dlfcn.h>

#include <algorithm>

#include "link/LibraryArchitecture.h"
#endif

namespace halvenmark {

namespace {

constexpr const char* kAnotherArchitecture =
    "it is built for another architecture than this program";

// What the user is told of a library of another architecture: the file the loader found, so that
// the one to replace is plain even where several copies lie about.
std::string anotherArchitecture(const std::string& file) {
    return std::string(kAnotherArchitecture) + " (" + file + ")";
}

#ifdef _WIN32
std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());  // library names are ASCII
}

std::string utf8(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
    return bytes;
}

// The copy of `name` the loader took from the safe folders: the program's own, else the system's.
std::string foundInSafeFolders(const std::string& name) {
    std::wstring folder(32768, L'\0');
    folder.resize(GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size())));
    folder.resize(folder.find_last_of(L"\\/") + 1);
    const std::wstring besideProgram = folder + wide(name);
    if (GetFileAttributesW(besideProgram.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return utf8(besideProgram);
    }
    std::wstring system(MAX_PATH, L'\0');
    system.resize(GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size())));
    return utf8(system + L"\\" + wide(name));
}

// Where a library of the program's may come from: beside the program, or the system's folder.
constexpr DWORD kSafeFolders = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
#endif

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& name) {
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(LoadLibraryExW(wide(name).c_str(), nullptr, kSafeFolders));
    if (handle_ == nullptr) {
        const DWORD code = GetLastError();
        if (code == ERROR_BAD_EXE_FORMAT) {
            problem_ = anotherArchitecture(foundInSafeFolders(name));
        } else if (code != ERROR_MOD_NOT_FOUND) {
            problem_ = std::system_category().message(static_cast<int>(code));
        }
    }
#else
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* error = dlerror();
        const std::string text = error != nullptr ? error : "";
        // The loader's words for a library of another machine depend on how it differs, and for
        // one of the same word size there are none: it passes over it as if it were not there.
        // The files it looked at tell.
        const auto candidates = libraryCandidates(name);
        if (const auto foreign =
                std::find_if(candidates.begin(), candidates.end(), builtForAnotherMachine);
            foreign != candidates.end()) {
            problem_ = anotherArchitecture(foreign->string());
        } else if (text.find("No such file") == std::string::npos) {
            problem_ = text;
        }
    }
#endif
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ == nullptr) {
        return;
    }
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), problem_(std::move(other.problem_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(problem_, other.problem_);
    return *this;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

void keepLibrariesToSafeFolders() {
#ifdef _WIN32
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
}

}  // namespace halvenmark
