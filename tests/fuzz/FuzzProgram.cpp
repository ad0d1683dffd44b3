// The reader of the maker's updater program on files of any content and length: the PE headers,
// the resource tree, the version resource and the images and pictures taken from it. It never
// reads past what it was given and ends on every input (a loop in the tree included).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/pack/MakersProgram.h"
#include "catalogue/pack/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own, so that a read past the input is a read past a heap block.
    const std::vector<std::uint8_t> input(data, data + size);
    halvenmark::catalogue::packFromProgram("fuzz.exe", "fuzz.exe", input);
    halvenmark::catalogue::readProgramVersion(input);
    return 0;
}
