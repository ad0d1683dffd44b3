#include "app/win32/SingleInstance.h"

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

}  // namespace halvenmark::win32
