#include "app/win32/WindowsProcess.h"

#include <windows.h>

#include <shellapi.h>

#include "catalogue/Utf16Text.h"

namespace halvenmark::win32 {

std::wstring widen(std::string_view text) {
    return wideFromUtf8(text);
}

std::string narrow(std::wstring_view text) {
    return utf8FromWide(text);
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(narrow(words[i]));
    }
    LocalFree(words);
    return arguments;
}

std::filesystem::path programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace halvenmark::win32
