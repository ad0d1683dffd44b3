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
#include "catalogue/Utf8Path.h"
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
    // The pack is checked whole before any adapter is opened; a refused one ends the program.
    FirmwareSetup firmware =
        chooseFirmwareToFlash(command, environment, program.parent_path(), std::cerr);
    if (command.kind == UpdaterCommand::Kind::AddFirmware) {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        FirmwareAlone alone(embedded, environment, program.parent_path());
        win32::runFirmwareDialog(instance, nullptr, alone.dialog(), true);
        return 0;
    }
    if (firmware.choice.refused()) {
        MessageBoxW(nullptr, widen(packRefusalMessage(firmware.choice)).c_str(),
                    widen(text::kPackRefusedTitle).c_str(), MB_OK);
        return kExitPackRefused;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // The common file dialog of "Add..." is a COM object of the window's thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const win32::SingleInstance instanceLock;
    StartupFacts facts;
    facts.anotherCopyRunning = instanceLock.anotherCopyRunning();
    facts.executableName = narrow(program.stem().wstring());

    UpdaterSession session(std::move(firmware), embedded, environment, std::cerr);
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
    if (command.offered) {
        // A file given alone (dropped on the program's icon, "Open with"): offered as a file
        // dropped on the window is.
        window.offerWhenRunning(pathFromUtf8(*command.offered));
    }
    const int result = window.run();
    session.end();
    return result;
}
