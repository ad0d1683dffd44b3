#include "app/win32/SingleInstance.h"

#include "app/win32/Win32Window.h"

namespace halvenmark::win32 {

namespace {

// One per user session, as the program's windows are.
constexpr wchar_t kMutexName[] = L"Local\\HalvenmarkFirmwareUpdater";

}  // namespace

SingleInstance::SingleInstance()
    : mutex_(CreateMutexW(nullptr, FALSE, kMutexName)),
      anotherCopy_(mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {}

SingleInstance::~SingleInstance() {
    if (mutex_ != nullptr) {
        CloseHandle(mutex_);
    }
}

void SingleInstance::bringRunningCopyForward() {
    // The running copy's window, not this copy's own, which is made (hidden) before start-up.
    HWND running = nullptr;
    DWORD owner = 0;
    do {
        running = FindWindowExW(nullptr, running, Win32Window::kClassName, nullptr);
        owner = 0;
        if (running != nullptr) {
            GetWindowThreadProcessId(running, &owner);
        }
    } while (running != nullptr && owner == GetCurrentProcessId());
    if (running == nullptr) {
        return;
    }
    if (IsIconic(running)) {
        ShowWindow(running, SW_RESTORE);
    }
    // This copy was in front (its box was): Windows lets it hand the front over.
    SetForegroundWindow(running);
}

}  // namespace halvenmark::win32
