#include "app/win32/WindowsProcess.h"

#include <windows.h>

#include <shellapi.h>

#include "catalogue/Utf16Text.h"

namespace halvenmark::win32 {

namespace {

// The console's output code page before the program set its own (0 without a console).
UINT codePageBefore = 0;

void restoreCodePage() {
    if (codePageBefore != 0) {
        SetConsoleOutputCP(codePageBefore);
    }
}

// Ctrl+C, or the console closed: the code page is put back before Windows ends the program as
// it would.
BOOL WINAPI onConsoleEnd(DWORD) {
    restoreCodePage();
    return FALSE;
}

}  // namespace

Utf8Console::Utf8Console() {
    codePageBefore = GetConsoleOutputCP();
    if (codePageBefore != 0) {
        SetConsoleCtrlHandler(onConsoleEnd, TRUE);
        SetConsoleOutputCP(CP_UTF8);
    }
}

Utf8Console::~Utf8Console() {
    restoreCodePage();
    if (codePageBefore != 0) {
        SetConsoleCtrlHandler(onConsoleEnd, FALSE);
    }
    codePageBefore = 0;
}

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
