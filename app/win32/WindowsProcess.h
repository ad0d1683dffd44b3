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

// While it lives, the console's output code page is UTF-8, the program's texts; then it is put
// back as it was, and so it is when Ctrl+C or the console's close ends the program meanwhile:
// what the shell runs next prints as it did before. Nothing without a console. One at a time.
class Utf8Console {
  public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
};

}  // namespace halvenmark::win32
