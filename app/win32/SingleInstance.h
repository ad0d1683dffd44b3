#pragma once

#include <windows.h>

namespace halvenmark::win32 {

// Held for the whole run: a second copy of the program finds the named mutex taken. Windows
// lets it go when the copy that holds it ends, however it ends.
class SingleInstance {
  public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool anotherCopyRunning() const { return anotherCopy_; }

    // After the "already running" box: the running copy's window comes to the front, restored
    // if it was minimized, for the user who started the program again looking for it.
    static void bringRunningCopyForward();

  private:
    HANDLE mutex_;
    bool anotherCopy_;
};

}  // namespace halvenmark::win32
