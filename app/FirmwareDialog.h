#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/FirmwareInUse.h"
#include "catalogue/pack/FirmwarePack.h"

namespace halvenmark {

// What the firmware dialog says and decides, whatever toolkit draws it: the firmware in use and
// the devices it lets the updater flash, the check of a file the user chose or dropped (as
// --check-firmware checks it), its install (as --install-firmware installs it), the removal of
// the user's pack, and the folder the file dialog starts in. Each front end draws what this says
// and forwards the user's presses and drops.
class FirmwareDialog {
  public:
    // Where the dialog is opened: from the main window, or alone (--add-firmware), where there is
    // no "Find Device" to press once firmware is added; a file offered before the window starts
    // is dealt with alone too, but the window comes next, with its "Find Device".
    enum class Opened { FromTheWindow, Alone, BeforeTheWindow };
    FirmwareDialog(FirmwareInUse& firmware, std::filesystem::path userPlace,
                   std::filesystem::path lastFolderFile, Opened opened = Opened::FromTheWindow);

    // The firmware in use: which it is, where it lives and where it came from, in lines.
    std::string inUseText() const;
    // How many of the catalogue's devices it lets the updater flash.
    std::string coverageText() const;

    // A row of the dialog's list: a device of the catalogue and the version it would get.
    struct DeviceRow {
        std::string device;
        std::string firmware;  // "2.6", or that it has none
    };
    std::vector<DeviceRow> devices() const;

    // Whether there is a pack of the user's to remove, and the question asked before.
    bool mayRemove() const;
    std::string removeQuestion() const;

    // A file the user offers, checked whole: what it holds and whether it may be installed.
    struct Offer {
        std::filesystem::path location;  // a pack's folder where its manifest.txt was chosen
        std::optional<catalogue::FirmwarePack> pack;
        std::string text;  // what it holds and the question, or its refusal, for a hobbyist first
        bool usable() const { return pack.has_value(); }
    };
    Offer check(const std::filesystem::path& chosen) const;

    // Installs a usable offer as the user's pack, or removes the user's pack; the window uses what
    // is then installed at once. The text of the box that tells the outcome.
    struct Outcome {
        bool done;
        std::string text;
    };
    Outcome install(const Offer& offer);
    Outcome remove();
    // Told of each install and removal tried here, as it happens, in words for the session's
    // record: what was done or why not.
    void setOnChange(std::function<void(const std::string& what)> onChange) {
        onChange_ = std::move(onChange);
    }

    // The folder firmware was last added from (kept per user), where the file dialog starts;
    // empty when there is none (the front end then starts where its system does).
    std::filesystem::path startFolder() const;
    void rememberFolderOf(const std::filesystem::path& chosen) const;

    // The boxes a front end puts the dialog's questions and news in.
    class Boxes {
      public:
        virtual ~Boxes() = default;
        // A question with a button that does it (`yes`) and one that cancels; true for `yes`.
        virtual bool ask(std::string_view text, std::string_view title, std::string_view yes) = 0;
        virtual void tell(std::string_view text, std::string_view title) = 0;
        // While a file is read or installed: a busy cursor, and the dialog's buttons take no
        // press.
        virtual void working(bool busy) = 0;
    };

    // A file the user chose, dropped or gave on the command line: checked, its content shown with
    // the question whether to install it (or its refusal), installed when the user says so, and
    // the outcome told. True when it was installed.
    bool offer(const std::filesystem::path& chosen, Boxes& boxes);
    // "Remove": asked first, then done and told. True when the user's pack was removed.
    bool removeAsked(Boxes& boxes);

  private:
    void tell(const std::string& what) const;

    FirmwareInUse& firmware_;
    std::filesystem::path userPlace_;
    std::filesystem::path lastFolderFile_;
    Opened opened_;
    std::function<void(const std::string&)> onChange_;
};

}  // namespace halvenmark
