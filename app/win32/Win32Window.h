#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/FirmwareDialog.h"
#include "app/FrmStart.h"
#include "app/ProgressText.h"
#include "app/WindowRules.h"
#include "app/win32/WindowsProcess.h"
#include "catalogue/ResourceStore.h"
#include "protocol/View.h"

namespace halvenmark::win32 {

// The main window, frmStart, drawn by Windows itself (user32, gdi32, comctl32): the picture, the
// device name and the status line, and one row that holds the four command buttons or the
// progress bar, laid out in twips at the monitor's resolution. It only renders; what happens
// lives in FrmStart and the routines, which reach it through View. Keys, focus and closing follow
// WindowRules, as the Qt window does.
class Win32Window : public View {
  public:
    // What tools that work the window from outside find it by.
    static constexpr wchar_t kClassName[] = L"HalvenmarkUpdaterWindow";
    static constexpr int kFirstButtonId = 100;  // the buttons' control ids, in index order
    static constexpr int kFirmwareButtonId = 110;

    Win32Window(HINSTANCE instance, const ResourceStore& store);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // The logic whose handlers the buttons and the close call.
    void setLogic(FrmStart* logic) { logic_ = logic; }
    // What the firmware control opens, and what files dropped on the window are offered to.
    void setFirmwareDialog(FirmwareDialog* dialog);
    void show(int showCommand);
    // Runs the message loop until the window is gone; returns the program's exit code.
    int run();

    void showMessage(std::string_view text, std::string_view title, MessageStyle style) override;
    void showAdvisedMessage(std::string_view text, std::string_view advice, std::string_view title,
                            MessageStyle style) override;
    void setCaption(std::string_view caption) override;
    void setStatusText(std::string_view text) override;
    void setDeviceName(std::string_view name) override;
    void setNote(std::string_view note) override;
    void setPicture(int pictureId) override;
    void setButtonVisible(int index, bool visible) override;
    void setButtonEnabled(int index, bool enabled) override;
    void setProgressVisible(bool visible) override;
    void setProgressMax(int max) override;
    void setProgressValue(int value) override;
    void yieldToEventLoop() override;
    void closeWindow() override;

  private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);

    void createControls();
    bool firmwareMayChange() const;
    void openFirmwareDialog();
    void offerFirmware(const std::filesystem::path& file);
    void takeDrop(HDROP drop);
    void layOut();
    void makeFont();
    void centreOnItsScreen();
    void fitText(HWND label, HFONT& fitted);
    void showProgressText();
    static LRESULT CALLBACK progressWithText(HWND control, UINT message, WPARAM w, LPARAM l,
                                             UINT_PTR id, DWORD_PTR data);
    void press(int index);
    bool keyRefused(const MSG& message) const;
    void dispatch(MSG& message);
    void discardInputQueuedMeanwhile();
    void scheduleFocus();
    void settleFocus();
    int buttonIndex(HWND control) const;

    HINSTANCE instance_;
    const ResourceStore& store_;
    FrmStart* logic_ = nullptr;
    HWND window_ = nullptr;
    HWND picture_ = nullptr;
    HWND deviceName_ = nullptr;
    HWND statusText_ = nullptr;
    HWND note_ = nullptr;
    HWND progress_ = nullptr;
    std::array<HWND, kButtonCount> buttons_{};
    HWND firmwareButton_ = nullptr;
    FirmwareDialog* firmware_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HFONT font_ = nullptr;
    HFONT deviceNameFont_ = nullptr;
    HFONT statusFont_ = nullptr;
    HFONT noteFont_ = nullptr;
    int dpi_ = USER_DEFAULT_SCREEN_DPI;
    WindowRules rules_;
    ProgressText progressText_;
    int progressMax_ = 100;
    int progressValue_ = 0;
    bool closingByProgram_ = false;
    bool endsOnDestroy_ = true;
    bool focusScheduled_ = false;
};

}  // namespace halvenmark::win32
