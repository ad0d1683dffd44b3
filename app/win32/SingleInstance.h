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

  private:
    HANDLE mutex_;
    bool anotherCopy_;
};

}  // namespace halvenmark::win32
