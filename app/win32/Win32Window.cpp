#include "app/win32/Win32Window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/WindowLayout.h"
#include "app/win32/FirmwareWindow.h"
#include "protocol/Messages.h"

namespace halvenmark::win32 {

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// Posted to itself: the row has changed, the focus settles when the loop next runs.
constexpr UINT kSettleFocus = WM_APP + 1;
constexpr int kProgramIconId = 1;
constexpr wchar_t kDefaultTitle[] = L"halvenmark-updater";
constexpr int kPointsPerInch = 72;
constexpr int kHeightAllowancePx = 4;  // a line may reach this far past its box and still read
constexpr std::size_t kBitmapFileHeaderBytes = 14;

// Whether a control is shown, whether or not the window it is in is yet.
bool shownOnItsOwn(HWND control) {
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace

Win32Window::Win32Window(HINSTANCE instance, const ResourceStore& store)
    : instance_(instance), store_(store) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kProgramIconId));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kProgramIconId),
                                                        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
    window_ =
        CreateWindowExW(kWindowExStyle, kClassName, L"", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, this);
    dpi_ = static_cast<int>(GetDpiForWindow(window_));
    createControls();
    // The controls at their sizes first: the text lines' fonts are fitted to those widths.
    layOut();
    makeFont();
}

Win32Window::~Win32Window() {
    if (IsWindow(window_)) {
        DestroyWindow(window_);
    }
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(bitmap_), static_cast<HGDIOBJ>(font_),
                           static_cast<HGDIOBJ>(deviceNameFont_), static_cast<HGDIOBJ>(statusFont_),
                           static_cast<HGDIOBJ>(noteFont_)}) {
        if (object != nullptr) {
            DeleteObject(object);
        }
    }
}

void Win32Window::createControls() {
    auto child = [this](const wchar_t* className, DWORD style, int id) {
        return CreateWindowExW(0, className, L"", WS_CHILD | style, 0, 0, 0, 0, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                               nullptr);
    };
    picture_ = child(L"STATIC", WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 0);
    deviceName_ = child(L"STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0);
    statusText_ = child(L"STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0);
    // Centred static text wraps at word ends.
    note_ = child(L"STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0);
    progress_ = child(PROGRESS_CLASSW, 0, 0);
    SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
    SetWindowSubclass(progress_, progressWithText, 0, 0);
    for (int i = 0; i < kButtonCount; ++i) {
        HWND button = child(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kFirstButtonId + i);
        SetWindowTextW(button, widen(WindowRules::withAccessKey(
                                         layout::kCaptions[static_cast<std::size_t>(i)],
                                         WindowRules::kAccessKeys[static_cast<std::size_t>(i)]))
                                   .c_str());
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    firmwareButton_ = child(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kFirmwareButtonId);
    SetWindowTextW(
        firmwareButton_,
        widen(WindowRules::withAccessKey(text::kFirmwareButton, WindowRules::kFirmwareAccessKey))
            .c_str());
}

void Win32Window::setFirmwareDialog(FirmwareDialog* dialog) {
    firmware_ = dialog;
    DragAcceptFiles(window_, dialog != nullptr ? TRUE : FALSE);
    const bool shown = dialog != nullptr && WindowRules::firmwareControlShown(
                                                shownOnItsOwn(buttons_[kFindDeviceButton]));
    ShowWindow(firmwareButton_, shown ? SW_SHOWNA : SW_HIDE);
}

bool Win32Window::firmwareMayChange() const {
    return firmware_ != nullptr &&
           WindowRules::firmwareMayChange(shownOnItsOwn(buttons_[kFindDeviceButton]), logic_);
}

void Win32Window::openFirmwareDialog() {
    if (firmwareMayChange()) {
        runFirmwareDialog(instance_, window_, *firmware_);
        // Back where the user left: the keyboard goes on from the control that opened it.
        SetFocus(firmwareButton_);
    }
}

void Win32Window::offerFirmware(const std::filesystem::path& file) {
    if (firmwareMayChange()) {
        Win32FirmwareBoxes boxes(window_);
        firmware_->offer(file, boxes);
    }
}

// A file dropped on the start screen (one: a pack's zip or folder, or the maker's program) is
// offered as "Add..." offers it; dropped while an operation runs, it is refused as any input.
void Win32Window::takeDrop(HDROP drop) {
    std::optional<std::filesystem::path> file;
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        std::wstring name(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size())));
        file = std::filesystem::path(name);
    }
    DragFinish(drop);
    if (file) {
        offerFirmware(*file);
    }
}

// The fixed client area and every control at the monitor's resolution: twips scale with it;
// the 160 x 120 pictures are shown as they are, centred in their place.
void Win32Window::layOut() {
    RECT frame{0, 0, layout::twipsAt(layout::kClientWidth, dpi_),
               layout::twipsAt(layout::kClientHeight, dpi_)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, static_cast<UINT>(dpi_));
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto place = [this](HWND control, const layout::Rect& r) {
        MoveWindow(control, layout::twipsAt(r.left, dpi_), layout::twipsAt(r.top, dpi_),
                   layout::twipsAt(r.width, dpi_), layout::twipsAt(r.height, dpi_), TRUE);
    };
    place(picture_, layout::kPicture);
    place(deviceName_, layout::kDeviceName);
    place(statusText_, layout::kStatusText);
    place(note_, layout::kNote);
    place(progress_, layout::kProgressBar);
    for (int i = 0; i < kButtonCount; ++i) {
        place(buttons_[static_cast<std::size_t>(i)], layout::kButtons[static_cast<std::size_t>(i)]);
    }
    place(firmwareButton_, layout::kFirmwareButton);
}

// In the middle of the work area (the screen less the taskbar) of the monitor Windows put it on.
void Win32Window::centreOnItsScreen() {
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &screen);
    RECT frame{};
    GetWindowRect(window_, &frame);
    const RECT& area = screen.rcWork;
    const LONG left = area.left + (area.right - area.left - (frame.right - frame.left)) / 2;
    const LONG top = area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2;
    SetWindowPos(window_, nullptr, std::max(left, area.left), std::max(top, area.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The system's message font at this monitor's resolution, for every control.
void Win32Window::makeFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                               static_cast<UINT>(dpi_));
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    for (HWND control : {picture_, deviceName_, statusText_, note_, progress_}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    for (HWND button : buttons_) {
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    SendMessageW(firmwareButton_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
    font_ = font;
    fitText(deviceName_, deviceNameFont_);
    fitText(statusText_, statusFont_);
    fitText(note_, noteFont_);
}

// Shrinks a text line's font until its whole text fits its width (the note's, wrapped: its box).
void Win32Window::fitText(HWND label, HFONT& fitted) {
    LOGFONTW base{};
    GetObjectW(font_, sizeof base, &base);
    const int length = GetWindowTextLengthW(label);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(label, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    RECT box{};
    GetClientRect(label, &box);
    HDC dc = GetDC(label);
    auto fontOf = [&base, this](double points) {
        LOGFONTW sized = base;
        sized.lfHeight = -static_cast<LONG>(std::lround(points * dpi_ / kPointsPerInch));
        return CreateFontIndirectW(&sized);
    };
    const double original = -static_cast<double>(base.lfHeight) * kPointsPerInch / dpi_;
    const bool wraps = label == note_;
    const double points = WindowRules::fittingFontSize(original, [&](double size) {
        HFONT trial = fontOf(size);
        HGDIOBJ previous = SelectObject(dc, trial);
        bool fits = false;
        if (wraps) {
            RECT needed{0, 0, box.right, 0};
            DrawTextW(dc, text.c_str(), length, &needed,
                      DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
            fits = needed.bottom <= box.bottom;
        } else {
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), length, &extent);
            fits = extent.cx <= box.right && extent.cy <= box.bottom + kHeightAllowancePx;
        }
        SelectObject(dc, previous);
        DeleteObject(trial);
        return fits;
    });
    ReleaseDC(label, dc);
    HFONT font = fontOf(points);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (fitted != nullptr) {
        DeleteObject(fitted);
    }
    fitted = font;
}

void Win32Window::show(int showCommand) {
    centreOnItsScreen();
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    settleFocus();
}

int Win32Window::run() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        dispatch(message);
    }
    return static_cast<int>(message.wParam);
}

int Win32Window::buttonIndex(HWND control) const {
    const auto found = std::find(buttons_.begin(), buttons_.end(), control);
    return found == buttons_.end() ? -1 : static_cast<int>(found - buttons_.begin());
}

// A press key on a button that the window's rules do not let press it: a held key's repeats,
// and "Flash Device" in the moment it appears. Both its down and its up go, so the button is
// never left pushed in.
bool Win32Window::keyRefused(const MSG& message) const {
    // An access key (Alt and the letter, or the letter alone where a button has the focus): as
    // a press key of its button. Bit 30: the key was already down, a repeat.
    if (message.message == WM_SYSCHAR || (message.message == WM_CHAR && message.wParam > L' ')) {
        const std::optional<int> index =
            message.wParam < 0x80
                ? WindowRules::buttonOfAccessKey(static_cast<char>(message.wParam))
                : std::nullopt;
        if (index && shownOnItsOwn(buttons_[static_cast<std::size_t>(*index)])) {
            return !rules_.keyMayPress(*index, (message.lParam & (1L << 30)) != 0,
                                       WindowRules::Clock::now());
        }
        return false;
    }
    const bool key =
        message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_CHAR;
    if (!key) {
        return false;
    }
    const bool pressKey = message.message == WM_CHAR
                              ? message.wParam == L'\r' || message.wParam == L' '
                              : message.wParam == VK_RETURN || message.wParam == VK_SPACE;
    const int index = buttonIndex(GetFocus());
    if (!pressKey || index < 0) {
        return false;
    }
    // Bit 30: the key was already down, a repeat (a key's up always has it set).
    const bool repeat = message.message != WM_KEYUP && (message.lParam & (1L << 30)) != 0;
    return !rules_.keyMayPress(index, repeat, WindowRules::Clock::now());
}

void Win32Window::dispatch(MSG& message) {
    if (keyRefused(message)) {
        return;
    }
    // Enter presses the focused button, as it does in the Qt window. The dialog manager presses
    // only a default push button on Enter, and would otherwise ask this window, no dialog, for
    // its OK button.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
        const HWND focus = GetFocus();
        const int index = buttonIndex(focus);
        const int id = index >= 0                 ? kFirstButtonId + index
                       : focus == firmwareButton_ ? kFirmwareButtonId
                                                  : -1;
        if (id >= 0) {
            SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(focus));
            return;
        }
    }
    // The dialog manager gives Tab, Enter and Space their meaning among the buttons.
    if (!IsDialogMessageW(window_, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Window::press(int index) {
    if (logic_ != nullptr) {
        logic_->ButtonClick(static_cast<std::int16_t>(index));
    }
    if (WindowRules::programEndsAfterPress(logic_)) {
        // The operation closed the window and its box has been dismissed.
        PostQuitMessage(0);
        return;
    }
    // The operation has ended and the screen is what it will be: presses that came while it
    // ran were made on a screen the user no longer has in front of them.
    discardInputQueuedMeanwhile();
    settleFocus();
}

void Win32Window::discardInputQueuedMeanwhile() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}

void Win32Window::scheduleFocus() {
    if (!focusScheduled_) {
        focusScheduled_ = true;
        PostMessageW(window_, kSettleFocus, 0, 0);
    }
}

void Win32Window::settleFocus() {
    focusScheduled_ = false;
    std::array<bool, kButtonCount> shown{};
    for (int i = 0; i < kButtonCount; ++i) {
        shown[static_cast<std::size_t>(i)] = shownOnItsOwn(buttons_[static_cast<std::size_t>(i)]);
    }
    const int focused = buttonIndex(GetFocus());
    const std::optional<int> target =
        WindowRules::focusTarget(focused >= 0 ? std::optional<int>(focused) : std::nullopt, shown);
    if (target && *target == focused) {
        return;
    }
    if (!target) {
        // Nothing can be pressed: the window itself holds the focus, so no key reaches a button.
        SetFocus(window_);
        return;
    }
    HWND button = buttons_[static_cast<std::size_t>(*target)];
    SetFocus(button);
}

void Win32Window::showMessage(std::string_view text, std::string_view title, MessageStyle style) {
    const std::wstring caption = title.empty() ? std::wstring(kDefaultTitle) : widen(title);
    // The box's style is Windows' own: 0 an OK button alone, 4112 the critical stop icon and a
    // box that stays above every window.
    MessageBoxW(IsWindowVisible(window_) ? window_ : nullptr, widen(text).c_str(), caption.c_str(),
                static_cast<UINT>(style));
}

// Windows' box has no second text: the advice stands below the text, a blank line between.
void Win32Window::showAdvisedMessage(std::string_view text, std::string_view advice,
                                     std::string_view title, MessageStyle style) {
    showMessage(std::string(text) + "\n\n" + std::string(advice), title, style);
}

void Win32Window::setNote(std::string_view note) {
    SetWindowTextW(note_, widen(note).c_str());
    fitText(note_, noteFont_);
}

void Win32Window::setCaption(std::string_view caption) {
    SetWindowTextW(window_, widen(caption).c_str());
}

void Win32Window::setStatusText(std::string_view text) {
    SetWindowTextW(statusText_, widen(text).c_str());
    fitText(statusText_, statusFont_);
}

void Win32Window::setDeviceName(std::string_view name) {
    SetWindowTextW(deviceName_, widen(name).c_str());
    fitText(deviceName_, deviceNameFont_);
}

void Win32Window::setPicture(int pictureId) {
    HBITMAP picture = nullptr;
    if (const auto bytes = store_.find(ResourceType::Bitmap, pictureId);
        bytes && bytes->size() > kBitmapFileHeaderBytes + sizeof(BITMAPINFOHEADER)) {
        BITMAPFILEHEADER file{};
        std::memcpy(&file, bytes->data(), kBitmapFileHeaderBytes);
        const auto* info =
            reinterpret_cast<const BITMAPINFO*>(bytes->data() + kBitmapFileHeaderBytes);
        if (file.bfOffBits < bytes->size()) {
            HDC screen = GetDC(nullptr);
            picture = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT,
                                     bytes->data() + file.bfOffBits, info, DIB_RGB_COLORS);
            ReleaseDC(nullptr, screen);
        }
    }
    SendMessageW(picture_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    }
    bitmap_ = picture;
}

void Win32Window::setButtonVisible(int index, bool visible) {
    HWND button = buttons_[static_cast<std::size_t>(index)];
    const bool wasShown = shownOnItsOwn(button);
    if (!visible && GetFocus() == button) {
        // Left alone, Windows would give the focus to the next button, which may go too.
        SetFocus(window_);
    }
    rules_.buttonShown(index, wasShown, visible, WindowRules::Clock::now());
    ShowWindow(button, visible ? SW_SHOWNA : SW_HIDE);
    if (index == kFindDeviceButton) {
        if (!visible && GetFocus() == firmwareButton_) {
            SetFocus(window_);
        }
        const bool firmwareShown =
            firmware_ != nullptr && WindowRules::firmwareControlShown(visible);
        ShowWindow(firmwareButton_, firmwareShown ? SW_SHOWNA : SW_HIDE);
    }
    scheduleFocus();
}

void Win32Window::setButtonEnabled(int index, bool enabled) {
    EnableWindow(buttons_[static_cast<std::size_t>(index)], enabled ? TRUE : FALSE);
}

void Win32Window::setProgressVisible(bool visible) {
    ShowWindow(progress_, visible ? SW_SHOWNA : SW_HIDE);
    scheduleFocus();
}

void Win32Window::setProgressMax(int max) {
    SendMessageW(progress_, PBM_SETRANGE32, 0, max);
    progressMax_ = max;
    showProgressText();
}

void Win32Window::setProgressValue(int value) {
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    progressValue_ = value;
    showProgressText();
}

void Win32Window::showProgressText() {
    const std::string shown =
        progressText_.at(progressValue_, progressMax_, ProgressText::Clock::now());
    SetWindowTextW(progress_, widen(shown).c_str());
    InvalidateRect(progress_, nullptr, TRUE);
}

// The progress bar draws its bar; its text (how far, how long still) is drawn over it.
LRESULT CALLBACK Win32Window::progressWithText(HWND control, UINT message, WPARAM w, LPARAM l,
                                               UINT_PTR, DWORD_PTR) {
    if (message != WM_PAINT) {
        return DefSubclassProc(control, message, w, l);
    }
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(control, &paint);
    // The control paints into the device context it is given.
    DefSubclassProc(control, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    RECT box{};
    GetClientRect(control, &box);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), length, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, previous);
    EndPaint(control, &paint);
    return 0;
}

void Win32Window::yieldToEventLoop() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends it
            return;
        }
        dispatch(message);
    }
}

void Win32Window::closeWindow() {
    closingByProgram_ = true;
    SendMessageW(window_, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(l);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT Win32Window::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(w) == BN_CLICKED && LOWORD(w) == kFirmwareButtonId) {
                openFirmwareDialog();
                return 0;
            }
            if (HIWORD(w) == BN_CLICKED) {
                const int index = static_cast<int>(LOWORD(w)) - kFirstButtonId;
                if (index >= 0 && index < kButtonCount &&
                    shownOnItsOwn(buttons_[static_cast<std::size_t>(index)])) {
                    press(index);
                }
                return 0;
            }
            break;
        case kSettleFocus:
            settleFocus();
            return 0;
        case WM_DROPFILES:
            takeDrop(reinterpret_cast<HDROP>(w));
            return 0;
        case WM_DPICHANGED: {
            dpi_ = HIWORD(w);
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            layOut();
            makeFont();
            return 0;
        }
        case WM_CLOSE:
            // While an operation runs the user cannot close the window: the flash would go on
            // over a closed adapter. The program itself may close it (after a USB failure).
            if (!closingByProgram_ && !WindowRules::userMayClose(logic_)) {
                if (logic_ != nullptr) {
                    logic_->closeRefused();
                }
                return 0;
            }
            endsOnDestroy_ = WindowRules::programEndsOnClose(logic_);
            if (logic_ != nullptr) {
                logic_->Unload();
            }
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            // Closed by the program during an operation, the program ends once the operation has
            // ended: a quit now would take the box that follows off the screen at once.
            if (endsOnDestroy_) {
                PostQuitMessage(0);
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, w, l);
}

}  // namespace halvenmark::win32
