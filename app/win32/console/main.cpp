// halvenmark-updater.com: what a console runs when "halvenmark-updater" is typed in cmd.exe or
// PowerShell, which find a .com before the .exe of the same name. A windowed program cannot answer
// a console (the prompt comes back before it has written, and no exit code reaches the shell):
// this console program does what needs no window itself, printing in order and ending with its
// exit code, and starts the windowed program beside it for the rest, waits for it and ends with
// the window's exit code. The console's output code page is as it was when it ends.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <iostream>
#include <optional>
#include <string>

#include "app/UpdaterProgram.h"
#include "app/win32/WindowsProcess.h"
#include "link/DynamicLibrary.h"
#include "resources/EmbeddedResources.h"

namespace {

constexpr wchar_t kWindowedProgram[] = L"halvenmark-updater.exe";

// The windowed program, with the words this one was given; its exit code once it has ended, so
// that the prompt comes back after the window's lines and the shell sees how it went.
int runWindow() {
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
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        std::cerr << "halvenmark-updater: the window's exit code could not be read (error "
                  << GetLastError() << ")\n";
        code = 1;
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace

int wmain() {
    using namespace halvenmark;
    keepLibrariesToSafeFolders();
    const win32::Utf8Console console;
    const UpdaterCommand command = parseUpdaterCommandLine(win32::commandLineArguments());
    const resources::EmbeddedStore embedded;
    const Environment environment = processEnvironment();
    std::optional<int> code =
        runWithoutWindow(command, embedded, environment, std::cout, std::cerr);
    if (!code) {
        // The command line beside the window, answered here with its exit code.
        code = runCommandLine(command, embedded, environment, win32::programPath().parent_path(),
                              _isatty(_fileno(stdin)) != 0 && _isatty(_fileno(stdout)) != 0,
                              std::cin, std::cout, std::cerr);
    }
    const int result = code ? *code : runWindow();
    // Written out in UTF-8, before the console's code page is put back.
    std::cout.flush();
    std::cerr.flush();
    return result;
}
