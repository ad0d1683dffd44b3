#pragma once

#include <string>

namespace halvenmark {

// A shared library loaded at run time: dlopen on Linux and macOS; on Windows LoadLibraryEx from
// the program's own folder and the system's alone, so that a library of the same name planted in
// the current folder or on the PATH is never loaded.
class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const std::string& name);
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    // The symbol's address, or nullptr when the library lacks it.
    void* symbol(const char* name) const;
    // Why it did not load: not there at all (empty), or a library of another architecture, or
    // the system's reason.
    const std::string& problem() const { return problem_; }

  private:
    void* handle_ = nullptr;
    std::string problem_;
};

// At a program's start: the libraries Windows loads for it come from the program's folder and
// the system's alone (nothing elsewhere).
void keepLibrariesToSafeFolders();

}  // namespace halvenmark
