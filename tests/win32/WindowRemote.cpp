// Works the updater's window from outside its process, as a user's tools see it: finds the
// window, reads its controls' texts, presses its buttons and keys, answers its message boxes.
//
//   window-remote COMMAND [ARG...] [COMMAND [ARG...]]...
//     wait-window SECONDS        until the main window is shown
//     read                       caption:, device:, status:, buttons: (those shown, in order),
//                                progress: (VALUE/MAX while shown), focus: (the focused button),
//                                keys: (each shown button's caption and access key)
//     press CAPTION              clicks the shown button of that caption
//     key enter|space|tab|alt+LETTER [hold MS]  the key typed into the window, brought to the
//                                foreground
//     (hold:
//                                held down for MS, repeating, before it comes up)
//     wait-status TEXT SECONDS   until the status line says TEXT
//     wait-buttons LIST SECONDS  until the buttons shown are LIST ("Flash Device, Abort Flash")
//     wait-progress SECONDS      until the progress bar is shown
//     message SECONDS            waits for a message box: "message: TITLE | TEXT", then OK
//     no-message SECONDS         fails if a message box comes within SECONDS
//     close                      asks the main window to close, as its close button does
//     minimize                   minimizes the main window
//     front                      "front: yes|no, minimized: yes|no": whether the main window is
//                                the foreground window, and minimized
//     placement                  "off-centre: X,Y": its middle from its screen's work area's
//     gone SECONDS               until the main window is gone
//     firmware SECONDS           until the firmware dialog is shown; then what it says: in-use:,
//                                coverage:, device: NAME | FIRMWARE (each row), remove: on|off,
//                                layout: apart (or which controls overlap), in-use-height: PIXELS
//     dialog-press CAPTION       clicks the firmware dialog's button of that caption
//     choose-file PATH SECONDS   types PATH into the file dialog that comes, and opens it
//     answer yes|no SECONDS      waits for a question box: "question: TITLE | TEXT", then answers
//     windows                    every window of the desktop and its controls (class, id, text)
//     sleep MILLISECONDS
// Exit code 0 when every command held, 1 when one did not (it says which on standard error),
// 2 for a usage error.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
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

std::wstring widen(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string classOf(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return narrow(buffer);
}

// A control's text as a user reads it: a button's caption without the mark of its access key
// ("F&lash Device" reads "Flash Device"; "&&" is one "&").
std::string textOf(HWND window) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(window, buffer, 1024);
    const std::string text = narrow(buffer);
    if (classOf(window) != "Button") {
        return text;
    }
    std::string read;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        read.push_back(text[i]);
    }
    return read;
}

// The key a button's caption marks as its access key, as Alt and it press it ("F&lash Device":
// L); none: ' '.
char accessKeyOf(HWND button) {
    wchar_t buffer[256] = {};
    GetWindowTextW(button, buffer, 256);
    const std::wstring text = buffer;
    const auto at = text.find(L'&');
    if (at == std::wstring::npos || at + 1 >= text.size() || text[at + 1] >= 0x80) {
        return ' ';
    }
    const auto letter = static_cast<char>(text[at + 1]);
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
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

// The shown top-level window of `className` that has a child of control id `id`, if any.
HWND topWindowWith(const char* className, int id) {
    struct Search {
        const char* className;
        int id;
        HWND found;
    } search{className, id, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (IsWindowVisible(window) && classOf(window) == s->className &&
                GetDlgItem(window, s->id) != nullptr) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

constexpr int kFirmwareDevicesId = 204;  // the firmware dialog's list
constexpr int kFirmwareInUseId = 201;
constexpr int kFirmwareCoverageId = 202;
constexpr int kFirmwareRemoveId = 206;
// The file dialog's name box: a combo box with an edit in Windows' dialog, an edit in wine's.
constexpr int kFileNameComboId = 1148;
constexpr int kFileNameEditId = 1152;

// Whether the firmware dialog's controls lie apart, as a person sees them: "apart", or which
// overlap. (The text's own height cannot be measured from here: the dialog's font is a handle of
// its own process.)
std::string firmwareLayout(HWND dialog) {
    std::vector<std::pair<int, RECT>> boxes;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT box{};
        GetWindowRect(child, &box);
        boxes.emplace_back(GetDlgCtrlID(child), box);
    }
    for (std::size_t a = 0; a < boxes.size(); ++a) {
        for (std::size_t b = a + 1; b < boxes.size(); ++b) {
            RECT both{};
            if (IntersectRect(&both, &boxes[a].second, &boxes[b].second)) {
                return "controls " + std::to_string(boxes[a].first) + " and " +
                       std::to_string(boxes[b].first) + " overlap";
            }
        }
    }
    return "apart";
}

int heightOf(HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    return box.bottom - box.top;
}

HWND firmwareDialog() {
    return topWindowWith("#32770", kFirmwareDevicesId);
}

HWND fileDialog() {
    HWND dialog = topWindowWith("#32770", kFileNameComboId);
    return dialog != nullptr ? dialog : topWindowWith("#32770", kFileNameEditId);
}

HWND fileNameEdit(HWND dialog) {
    if (HWND edit = GetDlgItem(dialog, kFileNameEditId); edit != nullptr) {
        return edit;
    }
    HWND box = GetDlgItem(dialog, kFileNameComboId);
    HWND combo = FindWindowExW(box, nullptr, L"ComboBox", nullptr);
    HWND edit = FindWindowExW(combo != nullptr ? combo : box, nullptr, L"Edit", nullptr);
    return edit != nullptr ? edit : box;
}

// A box of Windows' own with Yes and No.
HWND questionBox() {
    HWND box = messageBox();
    return box != nullptr && GetDlgItem(box, IDYES) != nullptr ? box : nullptr;
}

// A list view's cell, read across processes: the item and its text live in the list's own
// process, where the message's pointer must point (no one marshals a list view's messages).
std::string listText(HWND list, int row, int column) {
    constexpr int kChars = 512;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) {
        return "?";
    }
    auto* remote = static_cast<std::uint8_t*>(VirtualAllocEx(
        process, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    std::wstring text(kChars, L'\0');
    if (remote != nullptr) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
        item.cchTextMax = kChars;
        WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(process, remote + sizeof(LVITEMW), text.data(), kChars * sizeof(wchar_t),
                          nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    text.resize(text.find(L'\0'));
    return narrow(text);
}

void printWindows() {
    EnumWindows(
        [](HWND window, LPARAM) -> BOOL {
            if (!IsWindowVisible(window))
                return TRUE;
            std::printf("window %s \"%s\"\n", classOf(window).c_str(), textOf(window).c_str());
            EnumChildWindows(
                window,
                [](HWND child, LPARAM) -> BOOL {
                    std::printf("  %s id %d \"%s\"%s\n", classOf(child).c_str(),
                                GetDlgCtrlID(child), textOf(child).c_str(),
                                shown(child) ? "" : " (hidden)");
                    return TRUE;
                },
                0);
            return TRUE;
        },
        0);
    std::fflush(stdout);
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
bool typeKey(HWND window, WORD key, std::chrono::milliseconds hold, bool alt = false) {
    SetForegroundWindow(window);
    if (!waitFor(5, [window] { return GetForegroundWindow() == window; })) {
        return false;
    }
    INPUT altKey{};
    altKey.type = INPUT_KEYBOARD;
    altKey.ki.wVk = VK_MENU;
    altKey.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
    if (alt) {
        SendInput(1, &altKey, sizeof altKey);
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
    if (alt) {
        altKey.ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(1, &altKey, sizeof altKey);
    }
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
        } else if (command == "windows") {
            printWindows();
        } else if (command == "firmware") {
            HWND dialog = nullptr;
            if (!waitFor(std::stod(value(i)),
                         [&dialog] { return (dialog = firmwareDialog()) != nullptr; })) {
                return fail("the firmware dialog did not come");
            }
            std::printf("in-use: %s\n", textOf(GetDlgItem(dialog, kFirmwareInUseId)).c_str());
            std::printf("coverage: %s\n", textOf(GetDlgItem(dialog, kFirmwareCoverageId)).c_str());
            HWND list = GetDlgItem(dialog, kFirmwareDevicesId);
            const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            for (int row = 0; row < rows; ++row) {
                std::printf("device: %s | %s\n", listText(list, row, 0).c_str(),
                            listText(list, row, 1).c_str());
            }
            std::printf("remove: %s\n",
                        IsWindowEnabled(GetDlgItem(dialog, kFirmwareRemoveId)) ? "on" : "off");
            std::printf("layout: %s\n", firmwareLayout(dialog).c_str());
            std::printf("in-use-height: %d\n", heightOf(GetDlgItem(dialog, kFirmwareInUseId)));
            std::fflush(stdout);
        } else if (command == "dialog-press") {
            const std::string caption = value(i);
            HWND dialog = firmwareDialog();
            HWND target = nullptr;
            for (HWND child = dialog != nullptr ? GetWindow(dialog, GW_CHILD) : nullptr;
                 child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
                if (classOf(child) == "Button" && textOf(child) == caption) {
                    target = child;
                }
            }
            if (target == nullptr) {
                return fail("the firmware dialog has no button \"" + caption + "\"");
            }
            PostMessageW(target, BM_CLICK, 0, 0);
        } else if (command == "choose-file") {
            const std::wstring path = widen(value(i));
            HWND dialog = nullptr;
            if (!waitFor(std::stod(value(i)),
                         [&dialog] { return (dialog = fileDialog()) != nullptr; })) {
                return fail("no file dialog came");
            }
            SendMessageW(fileNameEdit(dialog), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(path.c_str()));
            PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            if (!waitFor(10, [dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
                return fail("the file dialog did not take " + narrow(path));
            }
        } else if (command == "answer") {
            const std::string answer = value(i);
            HWND box = nullptr;
            if (!waitFor(std::stod(value(i)),
                         [&box] { return (box = questionBox()) != nullptr; })) {
                return fail("no question came");
            }
            std::printf("question: %s | %s\n", textOf(box).c_str(),
                        textOf(GetDlgItem(box, kMessageTextId)).c_str());
            std::fflush(stdout);
            PostMessageW(GetDlgItem(box, answer == "yes" ? IDYES : IDNO), BM_CLICK, 0, 0);
            if (!waitFor(10, [box] { return !IsWindow(box) || !IsWindowVisible(box); })) {
                return fail("the question box did not go");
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
            std::string keys;
            for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                if (classOf(child) == "Button" && shown(child)) {
                    keys += (keys.empty() ? "" : ", ") + textOf(child) + ' ' + accessKeyOf(child);
                }
            }
            std::printf("keys: %s\n", keys.c_str());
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
            const bool alt =
                name.size() == 5 && name.rfind("alt+", 0) == 0 && name[4] >= 'A' && name[4] <= 'Z';
            const WORD key = alt               ? static_cast<WORD>(name[4])
                             : name == "enter" ? VK_RETURN
                             : name == "space" ? VK_SPACE
                             : name == "tab"   ? VK_TAB
                                               : 0;
            if (key == 0) {
                return fail("key takes enter, space, tab or alt+LETTER");
            }
            if (!typeKey(window, key, hold, alt)) {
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
        } else if (command == "minimize") {
            ShowWindow(window, SW_MINIMIZE);
            if (!waitFor(10, [window] { return IsIconic(window) != FALSE; })) {
                return fail("the window did not minimize");
            }
        } else if (command == "front") {
            std::printf("front: %s, minimized: %s\n",
                        GetForegroundWindow() == window ? "yes" : "no",
                        IsIconic(window) ? "yes" : "no");
            std::fflush(stdout);
        } else if (command == "placement") {
            RECT frame{};
            GetWindowRect(window, &frame);
            MONITORINFO screen{};
            screen.cbSize = sizeof screen;
            GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &screen);
            const RECT& area = screen.rcWork;
            // How far the window's middle is from its screen's work area's, in pixels.
            std::printf("off-centre: %ld,%ld\n",
                        (frame.left + frame.right) / 2 - (area.left + area.right) / 2,
                        (frame.top + frame.bottom) / 2 - (area.top + area.bottom) / 2);
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "window-remote: unknown command '%s'\n", command.c_str());
            return 2;
        }
    }
    return 0;
}
