// The console programs print UTF-8 and leave the console's code page as they found it, for what
// the shell runs next.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include "app/win32/WindowsProcess.h"

namespace halvenmark::win32 {
namespace {

// A console for the test, which may run without one (its output in a pipe): made, and its
// standard handles left as they were; the code page as it was afterwards.
class AConsole {
  public:
    AConsole() {
        for (std::size_t i = 0; i < kHandles.size(); ++i)
            handles_[i] = GetStdHandle(kHandles[i]);
        // Under wine a program started without a terminal may hold a console that is none.
        if (GetConsoleOutputCP() == 0) {
            FreeConsole();
            made_ = AllocConsole() != FALSE;
        }
        codePage_ = GetConsoleOutputCP();
    }
    ~AConsole() {
        SetConsoleOutputCP(codePage_);
        if (made_)
            FreeConsole();
        for (std::size_t i = 0; i < kHandles.size(); ++i)
            SetStdHandle(kHandles[i], handles_[i]);
    }

  private:
    static constexpr std::array<DWORD, 3> kHandles{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                                   STD_ERROR_HANDLE};
    std::array<HANDLE, 3> handles_{};
    bool made_ = false;
    UINT codePage_ = 0;
};

TEST(Utf8ConsoleTest, TheCodePageIsUtf8WhileTheProgramRunsAndAsItWasAfter) {
    const AConsole console;
    ASSERT_NE(GetConsoleOutputCP(), 0u);
    ASSERT_TRUE(SetConsoleOutputCP(850));
    {
        const Utf8Console utf8;
        EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    }
    EXPECT_EQ(GetConsoleOutputCP(), 850u);
}

}  // namespace
}  // namespace halvenmark::win32
