#pragma once

#include <string>
#include <string_view>

// UTF-16, as Windows keeps its text and its programs' resources, to and from the UTF-8 the
// program keeps its own in.
namespace halvenmark {

// As UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

#ifdef _WIN32
// Windows' wide text (UTF-16) as UTF-8, and back.
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);
#endif

}  // namespace halvenmark
