/*
 * Shows the firmware dialog on Windows from its dialog resource: it labels the controls, sizes the
 * list's columns for the window's DPI, and fills the in-use text, coverage and device list from a
 * FirmwareDialog, filling them again after each add or remove. The model reaches the dialog
 * procedure as the init parameter and is kept in DWLP_USER for later commands. Win32FirmwareBoxes
 * gives the model its yes/no and OK boxes and greys the owner's buttons while work runs on this
 * thread. chooseFirmwareFile picks the file through the shell's open dialog.
 */
#include "app/win32/FirmwareWindow.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <string>

#include "app/WindowRules.h"
#include "app/win32/FirmwareDialogIds.h"
#include "app/win32/Win32Window.h"
#include "protocol/Messages.h"

namespace halvenmark::win32 {

namespace {

// The list's first column takes what the second leaves.
constexpr int kFirmwareColumnPx = 120;

// What runFirmwareDialog hands the procedure; it lives on runFirmwareDialog's stack for as long as
// the modal DialogBoxParamW runs, so the pointer kept in DWLP_USER holds for every message.
struct DialogParts {
    FirmwareDialog& model;
    bool addAtOnce;
};

void setText(HWND dialog, int id, std::string_view text) {
    SetDlgItemTextW(dialog, id, widen(text).c_str());
}

// The height `control`'s text takes, wrapped at the control's width in the control's font.
int textHeight(HWND control) {
    RECT box{};
    GetClientRect(control, &box);
    const int length = GetWindowTextLengthW(control);
    // One more than the length, for the terminating null GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    HDC context = GetDC(control);
    // A device context from GetDC does not carry the control's font, so the control's font is
    // selected for the measure and the old one put back before release.
    HGDIOBJ fontBefore =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    // DT_CALCRECT measures without drawing: the box keeps the client width, so the text wraps
    // there and only the bottom moves.
    DrawTextW(context, text.c_str(), length, &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(context, fontBefore);
    ReleaseDC(control, context);
    return box.bottom - box.top;
}

// The line of what is in use grows with firmware taken from the maker's program (its file,
// version and SHA-256): the controls below it move down and the dialog grows by as much, so that
// nothing overlaps.
void makeRoomForInUse(HWND dialog) {
    HWND inUse = GetDlgItem(dialog, IDC_FIRMWARE_IN_USE);
    RECT box{};
    GetWindowRect(inUse, &box);
    // With two points this turns the screen rectangle into dialog client coordinates, which
    // SetWindowPos takes for a child.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    // For example, text that needs 48 px in a 16 px control gives a grow of 32: the control
    // becomes 48 px high, each control below moves down 32 and the dialog grows 32. Text that
    // already fits gives zero or less, and nothing shrinks.
    const int grow = textHeight(inUse) - (box.bottom - box.top);
    if (grow <= 0) {
        return;
    }
    SetWindowPos(inUse, nullptr, 0, 0, box.right - box.left, box.bottom - box.top + grow,
                 SWP_NOMOVE | SWP_NOZORDER);
    // Only these controls move; a control left out of the list would be overlapped by the taller
    // line.
    for (const int below : {IDC_FIRMWARE_COVERAGE, IDC_FIRMWARE_DEVICES_LABEL, IDC_FIRMWARE_DEVICES,
                            IDC_FIRMWARE_ADD, IDC_FIRMWARE_REMOVE, IDCANCEL}) {
        HWND control = GetDlgItem(dialog, below);
        RECT place{};
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(control, nullptr, place.left, place.top + grow, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
    }
    RECT frame{};
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + grow,
                 SWP_NOMOVE | SWP_NOZORDER);
    // Repaints the whole dialog, including the places the moved controls left.
    InvalidateRect(dialog, nullptr, TRUE);
}

void fillDialog(HWND dialog, const FirmwareDialog& model) {
    setText(dialog, IDC_FIRMWARE_IN_USE, model.inUseText());
    // Runs after the text is set, since it measures the control's current text; on a later refill
    // the control is already tall enough and only more text makes it grow.
    makeRoomForInUse(dialog);
    setText(dialog, IDC_FIRMWARE_COVERAGE, model.coverageText());
    HWND list = GetDlgItem(dialog, IDC_FIRMWARE_DEVICES);
    // Cleared first, so a refill after an add or remove does not repeat rows.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    for (const FirmwareDialog::DeviceRow& device : model.devices()) {
        std::wstring name = widen(device.device);
        std::wstring firmware = widen(device.firmware);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // Rows go in at 0, 1, 2… in order, so `row` is the index that LVM_SETITEMTEXTW gets below.
        item.iItem = row;
        item.pszText = name.data();
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // The same item, moved to the second column, carries the firmware text for that row.
        item.iSubItem = 1;
        item.pszText = firmware.data();
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
        ++row;
    }
    // Remove is enabled only when the model allows it, checked again on every refill.
    EnableWindow(GetDlgItem(dialog, IDC_FIRMWARE_REMOVE), model.mayRemove() ? TRUE : FALSE);
}

void startDialog(HWND dialog) {
    setText(dialog, IDC_FIRMWARE_DEVICES_LABEL, std::string(text::kDeviceListName) + ":");
    setText(dialog, IDC_FIRMWARE_ADD,
            WindowRules::withAccessKey(text::kAddFirmware, WindowRules::kAddAccessKey));
    setText(dialog, IDC_FIRMWARE_REMOVE,
            WindowRules::withAccessKey(text::kRemoveFirmware, WindowRules::kRemoveAccessKey));
    setText(dialog, IDCANCEL,
            WindowRules::withAccessKey(text::kCloseFirmwareDialog, WindowRules::kCloseAccessKey));
    SetWindowTextW(dialog, widen(text::kFirmwareDialogTitle).c_str());
    HWND list = GetDlgItem(dialog, IDC_FIRMWARE_DEVICES);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT box{};
    GetClientRect(list, &box);
    const int dpi = static_cast<int>(GetDpiForWindow(dialog));
    // The firmware column is 120 px at 96 DPI, scaled: at 144 DPI it is 180 px.
    const int second = MulDiv(kFirmwareColumnPx, dpi, USER_DEFAULT_SCREEN_DPI);
    std::wstring device = widen(text::kDeviceColumn);
    std::wstring firmware = widen(text::kFirmwareColumn);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = device.data();
    // The device column takes the client width minus the firmware column and a vertical scroll
    // bar's width, so the two fit even when that bar shows.
    column.cx = box.right - second - GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(dpi));
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = firmware.data();
    column.cx = second;
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
}

INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_INITDIALOG: {
            // Stored before anything else, so every later WM_COMMAND finds the parts.
            SetWindowLongPtrW(dialog, DWLP_USER, l);
            startDialog(dialog);
            const auto* parts = reinterpret_cast<const DialogParts*>(l);
            fillDialog(dialog, parts->model);
            if (parts->addAtOnce) {
                // Posted, not handled here, so the dialog has finished showing before the file
                // chooser opens over it.
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_FIRMWARE_ADD, BN_CLICKED), 0);
            }
            // TRUE lets the system give focus to the first control.
            return TRUE;
        }
        case WM_COMMAND: {
            auto* parts = reinterpret_cast<DialogParts*>(GetWindowLongPtrW(dialog, DWLP_USER));
            switch (LOWORD(w)) {
                case IDC_FIRMWARE_ADD:
                    // A cancelled choice returns nothing and leaves the model and the dialog as
                    // they were.
                    if (const auto chosen = chooseFirmwareFile(dialog, parts->model)) {
                        Win32FirmwareBoxes boxes(dialog);
                        parts->model.offer(*chosen, boxes);
                        fillDialog(dialog, parts->model);
                    }
                    return TRUE;
                case IDC_FIRMWARE_REMOVE: {
                    Win32FirmwareBoxes boxes(dialog);
                    parts->model.removeAsked(boxes);
                    fillDialog(dialog, parts->model);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                // FALSE leaves other commands to the default dialog handling.
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

}  // namespace

// The third argument goes unused; the box always has Yes and No with the question icon.
bool Win32FirmwareBoxes::ask(std::string_view text, std::string_view title, std::string_view) {
    return MessageBoxW(owner_, widen(text).c_str(), widen(title).c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32FirmwareBoxes::tell(std::string_view text, std::string_view title) {
    MessageBoxW(owner_, widen(text).c_str(), widen(title).c_str(), MB_OK);
}

void Win32FirmwareBoxes::working(bool busy) {
    if (busy) {
        // The cursor in place before is kept so that working(false) can restore it.
        cursorBefore_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        for (HWND child = GetWindow(owner_, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t kind[16] = {};
            // The class name is cut to 15 characters; "Button" fits and is compared without regard
            // to case.
            GetClassNameW(child, kind, 16);
            // Only buttons enabled now are greyed and recorded, so restoring leaves a button that
            // was already disabled, such as Remove, disabled.
            if (lstrcmpiW(kind, L"Button") == 0 && IsWindowEnabled(child)) {
                EnableWindow(child, FALSE);
                disabled_.push_back(child);
            }
        }
        // The work runs on this thread: the greyed buttons are drawn before it.
        if (owner_ != nullptr) {  // a file given before the window opens has no window around it
            RedrawWindow(owner_, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
        return;
    }
    for (HWND button : disabled_) {
        EnableWindow(button, TRUE);
    }
    disabled_.clear();
    SetCursor(cursorBefore_);
}

void runFirmwareDialog(HINSTANCE instance, HWND owner, FirmwareDialog& model, bool addAtOnce) {
    DialogParts parts{model, addAtOnce};
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_FIRMWARE), owner, dialogProcedure,
                    reinterpret_cast<LPARAM>(&parts));
}

// Returns nothing when the shell dialog cannot be created, when the user cancels, or when the
// choice has no file-system path.
std::optional<std::filesystem::path> chooseFirmwareFile(HWND owner, const FirmwareDialog& model) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog)))) {
        return std::nullopt;
    }
    const std::wstring firmwareFiles = widen(text::kFirmwareFiles);
    const std::wstring allFiles = widen(text::kAllFiles);
    // Windows compares the patterns without regard to case.
    const COMDLG_FILTERSPEC types[] = {{firmwareFiles.c_str(), L"*.exe;*.zip;manifest.txt"},
                                       {allFiles.c_str(), L"*.*"}};
    dialog->SetFileTypes(2, types);
    dialog->SetTitle(widen(text::kChooseFirmwareTitle).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // The defaults are read first and kept; forcing the file system makes SIGDN_FILESYSPATH yield
    // a path below.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    const std::filesystem::path start = model.startFolder();
    IShellItem* folder = nullptr;
    // The model's start folder is used only when it is given and the shell can parse it; otherwise
    // the dialog picks its own.
    if (!start.empty() &&
        SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
        dialog->SetFolder(folder);
        folder->Release();
    }
    std::optional<std::filesystem::path> chosen;
    IShellItem* result = nullptr;
    // GetResult is asked only after Show succeeded; a cancel makes Show fail.
    if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&result))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            chosen = std::filesystem::path(path);
            // The shell allocated the string, so it is freed with CoTaskMemFree once copied into
            // the path.
            CoTaskMemFree(path);
        }
        result->Release();
    }
    dialog->Release();
    return chosen;
}

}  // namespace halvenmark::win32
