// halvenmark-updater.com: what a console runs when "halvenmark-updater" is typed in cmd.exe or
// PowerShell, which find a .com before the .exe of the same name. A windowed program cannot answer
// a console (the prompt comes back before it has written, and no exit code reaches the shell):
// this console program does what needs no window itself, printing in order and ending with its
// exit code, and starts the windowed program beside it for the rest.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <iostream>
#include <string>

#include "app/UpdaterProgram.h"
#include "app/win32/WindowsProcess.h"
#include "link/DynamicLibrary.h"
#include "resources/EmbeddedResources.h"

namespace {

constexpr wchar_t kWindowedProgram[] = L"halvenmark-updater.exe";

// The windowed program, with the words this one was given, left to run on its own.
int startWindow() {
    std::wstring line =
        L"\"" + (halvenmark::win32::programPath().parent_path() / kWindowedProgram).wstring() +
        L"\"";
    const wchar_t* words = GetCommandLineW();
    // The words after this program's own name, as they were typed.
    bool quoted = false;
    const wchar_t* rest = words;
    for (; *rest != L'\0' && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest) {
        quoted = *rest == L'"' ? !quoted : quoted;
    }
    line += rest;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::cerr << "halvenmark-updater: the window could not be started (error " << GetLastError()
                  << ")\n";
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

int wmain() {
    using namespace halvenmark;
    keepLibrariesToSafeFolders();
    SetConsoleOutputCP(CP_UTF8);  // the program's texts are UTF-8
    const UpdaterCommand command = parseUpdaterCommandLine(win32::commandLineArguments());
    const resources::EmbeddedStore embedded;
    if (const auto code =
            runWithoutWindow(command, embedded, processEnvironment(), std::cout, std::cerr)) {
        return *code;
    }
    // The command line beside the window, answered here with its exit code.
    if (const auto code = runCommandLine(
            command, embedded, processEnvironment(), win32::programPath().parent_path(),
            _isatty(_fileno(stdin)) != 0 && _isatty(_fileno(stdout)) != 0, std::cin, std::cout,
            std::cerr)) {
        return *code;
    }
    return startWindow();
}
