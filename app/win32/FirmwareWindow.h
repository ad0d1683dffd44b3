#pragma once

#include <vector>

#include <windows.h>

#include <filesystem>
#include <optional>

#include "app/FirmwareDialog.h"

namespace halvenmark::win32 {

// The boxes of the firmware dialog's questions and news, as Windows draws them: its own message
// boxes (a question has Yes and No).
class Win32FirmwareBoxes : public FirmwareDialog::Boxes {
  public:
    explicit Win32FirmwareBoxes(HWND owner) : owner_(owner) {}
    bool ask(std::string_view text, std::string_view title, std::string_view yes) override;
    void tell(std::string_view text, std::string_view title) override;
    void working(bool busy) override;

  private:
    HWND owner_;
    HCURSOR cursorBefore_ = nullptr;
    std::vector<HWND> disabled_;  // the buttons `working` took, to give back
};

// The firmware dialog (the resource IDD_FIRMWARE): the firmware in use, the devices it lets the
// updater flash and the version each gets, and "Add...", "Remove" and "Close". It only draws what
// FirmwareDialog says and forwards the presses to it. With `addAtOnce`, "Add..." is pressed as it
// opens. Returns when the user closes it.
void runFirmwareDialog(HINSTANCE instance, HWND owner, FirmwareDialog& model,
                       bool addAtOnce = false);

// "Add...": Windows' common file dialog, filtered for firmware, starting where firmware was last
// added from.
std::optional<std::filesystem::path> chooseFirmwareFile(HWND owner, const FirmwareDialog& model);

}  // namespace halvenmark::win32
