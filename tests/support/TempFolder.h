#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace halvenmark::testing {

// A new folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
    explicit TempFolder(
        const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
        std::random_device random;
        do {
            path = under / ("halvenmark-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path));
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

// Where a flush to disk costs nothing (Linux's memory file system), else the temporary folder: for
// tests that run the updater over and over with a state folder, whose flushes would otherwise
// make them wait on the disk, and that test nothing of the disk themselves.
inline std::filesystem::path unflushedTempFolder() {
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    return std::filesystem::is_directory(memory, error) ? memory
                                                        : std::filesystem::temp_directory_path();
}

}  // namespace halvenmark::testing
