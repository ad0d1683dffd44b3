// The program's own zip reader on archives of any content and length: it never reads past what
// it was given, never hands out more of an entry than asked for, and ends on every input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/pack/ZipArchive.h"

namespace {

constexpr std::size_t kMostBytes = 4096;  // what a reader of the archive asks for at the most

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own, so that a read past the input is a read past a heap block.
    const std::vector<std::uint8_t> input(data, data + size);
    std::string error;
    const auto zip = halvenmark::catalogue::openZipWithZlib(input, error);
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
