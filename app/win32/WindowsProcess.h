#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What a Windows program of the updater's learns of its own process, in the program's one text
// encoding (UTF-8): its command line and where it was started from; and UTF-8 to and from the
// UTF-16 Windows takes.
namespace halvenmark::win32 {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The words after the program's name, as Windows was given them (wide), in UTF-8.
std::vector<std::string> commandLineArguments();

// The program's own file.
std::filesystem::path programPath();

}  // namespace halvenmark::win32
