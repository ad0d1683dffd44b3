#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/pack/FirmwarePack.h"

// The maker's own Windows updater carries the firmware images as "JPG" resources and the device
// pictures as bitmap resources, by the very ids the store has. Taken from it: every "JPG"
// resource of a store id, every bitmap of a store picture's id (a bitmap resource is a picture
// without its file header, which is put back), and its version resource to name the pack. The
// images are checked as a pack's, as one set: one failed check refuses the whole program.
namespace halvenmark::catalogue {

// The pack that the program `program`, read from `location` and called `fileName`, carries.
PackOpening packFromProgram(const std::filesystem::path& location, const std::string& fileName,
                            std::span<const std::uint8_t> program);

// Whether a file's name is a Windows program's (".exe", in any case).
bool isProgramName(std::string_view name);

}  // namespace halvenmark::catalogue
