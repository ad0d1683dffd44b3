// The program's own zip reader on archives of any content and length: it never reads past what
// it was given, never hands out more of an entry than asked for, and ends on every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/ZipArchive.h"

namespace {

constexpr std::size_t kMostBytes = 4096;  // what a reader of the archive asks for at the most

// The reader reads files: each input is written to one of this process's own, gone at exit.
struct InputFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("fuzz-zip-" + std::to_string(::getpid()) + ".zip");
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& inputFile() {
    static const InputFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(inputFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string error;
    const auto zip = halvenmark::catalogue::openZipWithZlib(inputFile(), error);
    if (!zip) {
        return 0;
    }
    halvenmark::catalogue::ZipEntry entry;
    std::vector<std::uint8_t> bytes;
    while (zip->next(entry)) {
        if (zip->read(bytes, kMostBytes) && bytes.size() > kMostBytes) {
            __builtin_trap();  // more than was asked for
        }
    }
    return 0;
}
