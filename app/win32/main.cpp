// halvenmark-updater.exe: finds the device on the adapter, tells what it is and what it will get,
// writes the new firmware and proves every byte by reading it back. The Win32 front end.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/FirmwareCommands.h"
#include "app/UpdaterProgram.h"
#include "app/win32/FirmwareWindow.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/Win32Window.h"
#include "link/DynamicLibrary.h"
#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"

namespace {

using halvenmark::win32::commandLineArguments;
using halvenmark::win32::narrow;
using halvenmark::win32::programPath;
using halvenmark::win32::widen;

// A windowed program has no console: started from one, --help and the lines on standard error
// go to it (redirected, they go where they are sent).
void reachTheConsole() {
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    using namespace halvenmark;
    // FTDI's library, and every other, only from the program's folder and Windows' own.
    keepLibrariesToSafeFolders();
    reachTheConsole();
    const UpdaterCommand command = parseUpdaterCommandLine(commandLineArguments());
    const resources::EmbeddedStore embedded;
    const Environment environment = processEnvironment();
    if (const auto code = runWithoutWindow(command, embedded, environment, std::cout, std::cerr)) {
        return *code;
    }
    const std::filesystem::path program = programPath();
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // The common file dialog of "Add..." is a COM object of the window's thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (command.kind == UpdaterCommand::Kind::AddFirmware) {
        FirmwareAlone alone(embedded, environment, program.parent_path());
        win32::runFirmwareDialog(instance, nullptr, alone.dialog(), true);
        return 0;
    }
    // A file given alone is offered, and the firmware checked whole, before any adapter is opened;
    // a refused pack ends the program.
    win32::Win32FirmwareBoxes boxes(nullptr);
    std::optional<FirmwareSetup> firmware = firmwareForTheWindow(
        command, embedded, environment, program.parent_path(), boxes, std::cerr);
    if (!firmware) {
        return kExitPackRefused;
    }

    const win32::SingleInstance instanceLock;
    StartupFacts facts;
    facts.anotherCopyRunning = instanceLock.anotherCopyRunning();
    facts.executableName = narrow(program.stem().wstring());

    UpdaterSession session(std::move(*firmware), embedded, environment, std::cerr);
    win32::Win32Window window(instance, session.store());
    window.setLogic(&session.connect(window));
    window.setFirmwareDialog(&session.firmwareDialog());
    if (session.start(facts) == FrmStart::LoadResult::EndProgram) {
        if (facts.anotherCopyRunning) {
            win32::SingleInstance::bringRunningCopyForward();
        }
        return 0;
    }
    window.show(showCommand);
    const int result = window.run();
    session.end();
    return result;
}
