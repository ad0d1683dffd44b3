// Works the updater's window from outside its process, as a user's tools see it: finds the
// window, reads its controls' texts, presses its buttons and keys, answers its message boxes.
//
//   window-remote COMMAND [ARG...] [COMMAND [ARG...]]...
//     wait-window SECONDS        until the main window is shown
//     read                       caption:, device:, status:, buttons: (those shown, in order),
//                                progress: (VALUE/MAX while shown), focus: (the focused button)
//     press CAPTION              clicks the shown button of that caption
//     key enter|space|tab [hold MS]  the key typed into the window, brought to the foreground
//     (hold:
//                                held down for MS, repeating, before it comes up)
//     wait-status TEXT SECONDS   until the status line says TEXT
//     wait-buttons LIST SECONDS  until the buttons shown are LIST ("Flash Device, Abort Flash")
//     wait-progress SECONDS      until the progress bar is shown
//     message SECONDS            waits for a message box: "message: TITLE | TEXT", then OK
//     no-message SECONDS         fails if a message box comes within SECONDS
//     close                      asks the main window to close, as its close button does
//     gone SECONDS               until the main window is gone
//     sleep MILLISECONDS
// Exit code 0 when every command held, 1 when one did not (it says which on standard error),
// 2 for a usage error.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr wchar_t kMainWindowClass[] = L"HalvenmarkUpdaterWindow";
constexpr wchar_t kMessageBoxClass[] = L"#32770";
constexpr int kFirstButtonId = 100;
constexpr int kButtonCount = 4;
constexpr int kMessageTextId = 0xFFFF;
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

std::string textOf(HWND window) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(window, buffer, 1024);
    return narrow(buffer);
}

std::string classOf(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return narrow(buffer);
}

bool shown(HWND window) {
    return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

HWND mainWindow() {
    HWND window = FindWindowW(kMainWindowClass, nullptr);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

struct Controls {
    HWND deviceName = nullptr;
    HWND status = nullptr;
    HWND progress = nullptr;
    HWND buttons[kButtonCount] = {};
};

// The main window's controls, in the order it made them: picture, device name, status line,
// progress bar, then the buttons by their ids.
Controls controlsOf(HWND window) {
    std::vector<HWND> statics;
    Controls controls;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string name = classOf(child);
        const int id = GetDlgCtrlID(child);
        if (name == "Static") {
            statics.push_back(child);
        } else if (name == "msctls_progress32") {
            controls.progress = child;
        } else if (id >= kFirstButtonId && id < kFirstButtonId + kButtonCount) {
            controls.buttons[id - kFirstButtonId] = child;
        }
    }
    if (statics.size() >= 3) {
        controls.deviceName = statics[1];
        controls.status = statics[2];
    }
    return controls;
}

std::string shownButtons(const Controls& controls) {
    std::string list;
    for (HWND button : controls.buttons) {
        if (button != nullptr && shown(button)) {
            list += (list.empty() ? "" : ", ") + textOf(button);
        }
    }
    return list;
}

HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

HWND messageBox() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM result) -> BOOL {
            if (IsWindowVisible(window) && classOf(window) == "#32770" &&
                GetDlgItem(window, kMessageTextId) != nullptr) {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

template <typename Condition>
bool waitFor(double seconds, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "window-remote: %s\n", why.c_str());
    return 1;
}

// The key as the keyboard gives it: into the system's input, for the foreground window, so the
// window sees the key state and the repeats a real key makes. Held for HOLD, it repeats at the
// keyboard's usual rate before it comes up.
bool typeKey(HWND window, WORD key, std::chrono::milliseconds hold) {
    SetForegroundWindow(window);
    if (!waitFor(5, [window] { return GetForegroundWindow() == window; })) {
        return false;
    }
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    SendInput(1, &input, sizeof input);
    constexpr auto kRepeatEvery = std::chrono::milliseconds(33);
    for (auto held = kRepeatEvery; held <= hold; held += kRepeatEvery) {
        std::this_thread::sleep_for(kRepeatEvery);
        SendInput(1, &input, sizeof input);
    }
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(narrow(argv[i]));
    }
    auto value = [&args](std::size_t& i) -> std::string {
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "window-remote: %s needs a value\n", args[i].c_str());
            std::exit(2);
        }
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& command = args[i];
        HWND window = mainWindow();
        if (command == "wait-window") {
            if (!waitFor(std::stod(value(i)), [] { return mainWindow() != nullptr; })) {
                return fail("the updater's window did not come");
            }
        } else if (command == "gone") {
            if (!waitFor(std::stod(value(i)), [] { return mainWindow() == nullptr; })) {
                return fail("the updater's window is still there");
            }
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value(i))));
        } else if (command == "message") {
            HWND box = nullptr;
            if (!waitFor(std::stod(value(i)), [&box] { return (box = messageBox()) != nullptr; })) {
                return fail("no message box came");
            }
            std::printf("message: %s | %s\n", textOf(box).c_str(),
                        textOf(GetDlgItem(box, kMessageTextId)).c_str());
            std::fflush(stdout);
            for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                if (classOf(child) == "Button") {
                    PostMessageW(child, BM_CLICK, 0, 0);
                }
            }
            if (!waitFor(10, [box] { return !IsWindow(box) || !IsWindowVisible(box); })) {
                return fail("the message box did not go");
            }
        } else if (command == "no-message") {
            if (waitFor(std::stod(value(i)), [] { return messageBox() != nullptr; })) {
                return fail("a message box came: " +
                            textOf(GetDlgItem(messageBox(), kMessageTextId)));
            }
        } else if (window == nullptr) {
            return fail("no updater window for " + command);
        } else if (command == "read") {
            const Controls controls = controlsOf(window);
            std::printf("caption: %s\n", textOf(window).c_str());
            std::printf("device: %s\n", textOf(controls.deviceName).c_str());
            std::printf("status: %s\n", textOf(controls.status).c_str());
            std::printf("buttons: %s\n", shownButtons(controls).c_str());
            if (shown(controls.progress)) {
                std::printf(
                    "progress: %d/%d\n",
                    static_cast<int>(SendMessageW(controls.progress, PBM_GETPOS, 0, 0)),
                    static_cast<int>(SendMessageW(controls.progress, PBM_GETRANGE, FALSE, 0)));
            }
            const HWND focus = focusOf(window);
            std::printf("focus: %s\n", focus == window ? "the window" : textOf(focus).c_str());
            std::fflush(stdout);
        } else if (command == "press") {
            const std::string caption = value(i);
            const Controls controls = controlsOf(window);
            HWND target = nullptr;
            for (HWND button : controls.buttons) {
                if (button != nullptr && shown(button) && textOf(button) == caption) {
                    target = button;
                }
            }
            if (target == nullptr) {
                return fail("no button \"" + caption + "\" is shown");
            }
            PostMessageW(target, BM_CLICK, 0, 0);
        } else if (command == "key") {
            const std::string name = value(i);
            std::chrono::milliseconds hold{0};
            if (i + 1 < args.size() && args[i + 1] == "hold") {
                ++i;
                hold = std::chrono::milliseconds(std::stoi(value(i)));
            }
            const WORD key = name == "enter"   ? VK_RETURN
                             : name == "space" ? VK_SPACE
                             : name == "tab"   ? VK_TAB
                                               : 0;
            if (key == 0) {
                return fail("key takes enter, space or tab");
            }
            if (!typeKey(window, key, hold)) {
                return fail("the updater's window did not come to the foreground");
            }
        } else if (command == "wait-status") {
            const std::string wanted = value(i);
            const Controls controls = controlsOf(window);
            if (!waitFor(std::stod(value(i)), [&] { return textOf(controls.status) == wanted; })) {
                return fail("the status line says \"" + textOf(controls.status) + "\", not \"" +
                            wanted + "\"");
            }
        } else if (command == "wait-buttons") {
            const std::string wanted = value(i);
            const Controls controls = controlsOf(window);
            if (!waitFor(std::stod(value(i)), [&] { return shownButtons(controls) == wanted; })) {
                return fail("the buttons shown are \"" + shownButtons(controls) + "\", not \"" +
                            wanted + "\"");
            }
        } else if (command == "wait-progress") {
            const Controls controls = controlsOf(window);
            if (!waitFor(std::stod(value(i)), [&] { return shown(controls.progress); })) {
                return fail("the progress bar did not come");
            }
        } else if (command == "close") {
            PostMessageW(window, WM_CLOSE, 0, 0);
        } else {
            std::fprintf(stderr, "window-remote: unknown command '%s'\n", command.c_str());
            return 2;
        }
    }
    return 0;
}
