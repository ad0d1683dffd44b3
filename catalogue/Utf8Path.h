#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The program keeps its text in UTF-8. A path is made from such text, and shown as such text,
// through these two alone: std::filesystem::path's narrow strings are the system's code page on
// Windows, where they would garble every name beyond ASCII.
namespace halvenmark {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace halvenmark
