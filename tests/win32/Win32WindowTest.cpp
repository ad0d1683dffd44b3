// The Windows window in the tests' own process: what it does when the monitor's resolution
// changes under it.
#include "app/win32/Win32Window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"

namespace halvenmark::win32 {
namespace {

struct TextLine {
    long fontHeight;  // pixels
    long textWidth;   // the whole text at that font
    long width;       // the line's own
};

// The status line as the window draws it: its font, its text's width at that font, its width.
TextLine statusLine(HWND window) {
    std::vector<HWND> statics;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (std::wstring(name) == L"Static") {
            statics.push_back(child);
        }
    }
    HWND status = statics.at(2);  // the picture, the device name, the status line
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0));
    LOGFONTW described{};
    GetObjectW(font, sizeof described, &described);
    wchar_t text[256] = {};
    const int length = GetWindowTextW(status, text, 256);
    HDC dc = GetDC(status);
    HGDIOBJ before = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, before);
    ReleaseDC(status, dc);
    RECT box{};
    GetClientRect(status, &box);
    return {std::labs(described.lfHeight), extent.cx, box.right - box.left};
}

void changeResolution(HWND window, int dpi) {
    RECT frame{};
    GetWindowRect(window, &frame);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
}

TEST(Win32WindowTest, AResolutionChangeFitsTheStatusLineToItsNewWidth) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const resources::EmbeddedStore store;
    Win32Window shown(GetModuleHandleW(nullptr), store);
    HWND window = FindWindowExW(nullptr, nullptr, Win32Window::kClassName, nullptr);
    ASSERT_NE(window, nullptr);
    shown.setStatusText(text::kDefaultStatus);
    changeResolution(window, 96);

    // Up and down again. Each change fits the line's font to the line's new width: the same change
    // again, with the line already at that width, finds the same font; and the whole text fits.
    for (const int dpi : {144, 96, 192, 96}) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
        changeResolution(window, dpi);
        const TextLine line = statusLine(window);
        changeResolution(window, dpi);
        EXPECT_EQ(line.fontHeight, statusLine(window).fontHeight);
        EXPECT_EQ(line.width, statusLine(window).width);
        EXPECT_LE(line.textWidth, line.width);
    }
}

}  // namespace
}  // namespace halvenmark::win32
