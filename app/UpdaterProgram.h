#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "app/FirmwareChoice.h"
#include "app/FirmwareDialog.h"
#include "app/FrmStart.h"
#include "app/UpdaterCommandLine.h"
#include "catalogue/ResourceStore.h"

// The updater below its window, the same for every front end: what the command line asks that
// needs no window, the choice of firmware, and the session (its record, the adapter link, the
// store and the window's logic). A front end adds its toolkit's start, window and event loop.
namespace halvenmark {

// Whether this build runs on Windows: where packs and session logs are kept.
#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// Does what the command line asks that needs no window (help, version, checking or installing a
// pack, a usage error) and returns the exit code; nothing when the window is to run.
std::optional<int> runWithoutWindow(const UpdaterCommand& command, const StoreWithOrigins& builtIn,
                                    const Environment& environment, std::ostream& out,
                                    std::ostream& err);

// "adapters", "identify", "verify", "flash": the command line beside the window, over this
// machine's adapters, with the firmware the window would use (or --firmware's). Returns the exit
// code; nothing for a command that is none of these. `terminal`: standard input and output are a
// terminal, where flash may ask.
std::optional<int> runCommandLine(const UpdaterCommand& command, const StoreWithOrigins& builtIn,
                                  const Environment& environment,
                                  const std::filesystem::path& programFolder, bool terminal,
                                  std::istream& in, std::ostream& out, std::ostream& err);

// The firmware the window flashes with at its start, and where installed packs are looked for.
struct FirmwareSetup {
    FirmwareChoice choice;
    bool given = false;  // --firmware: the pack given for the run
    std::vector<std::filesystem::path> places;
};

// Everything before the window's start-up, the same for every front end, in this order. A file
// given alone (on the command line, by "Open with", dropped on the program's icon) is offered
// first: checked, asked about and installed, in `boxes`, for adding firmware needs neither an
// adapter nor a usable installed pack. Then the firmware the window flashes with (the pack given,
// or the installed one) is checked whole, before any adapter is opened, and told on `err`; a
// refused one is said in a box after the offer. The firmware for the window, or nothing when the
// program ends here, with kExitPackRefused.
std::optional<FirmwareSetup> firmwareForTheWindow(const UpdaterCommand& command,
                                                  const StoreWithOrigins& builtIn,
                                                  const Environment& environment,
                                                  const std::filesystem::path& programFolder,
                                                  FirmwareDialog::Boxes& boxes, std::ostream& err);

// --add-firmware, and a file given alone before the window: the firmware dialog alone, without
// the window and its adapter, so that firmware can be added before an adapter is plugged in.
class FirmwareAlone {
  public:
    FirmwareAlone(const StoreWithOrigins& builtIn, const Environment& environment,
                  const std::filesystem::path& programFolder,
                  FirmwareDialog::Opened opened = FirmwareDialog::Opened::Alone);
    FirmwareDialog& dialog() { return dialog_; }

  private:
    std::vector<std::filesystem::path> places_;
    FirmwareInUse images_;
    FirmwareDialog dialog_;
};

// One run of the window: the session's log, the adapter link, the firmware in use and the store
// that never hands out a placeholder image, the window's logic over the front end's window, and
// the firmware dialog.
class UpdaterSession {
  public:
    UpdaterSession(FirmwareSetup firmware, const StoreWithOrigins& builtIn,
                   const Environment& environment, std::ostream& err);
    ~UpdaterSession();
    UpdaterSession(const UpdaterSession&) = delete;
    UpdaterSession& operator=(const UpdaterSession&) = delete;

    // What the window shows its pictures from.
    const ResourceStore& store() const;
    // The window's logic over the front end's window, whose buttons and close go to it.
    FrmStart& connect(View& window);
    // Start-up: the adapter search and the first screen.
    FrmStart::LoadResult start(const StartupFacts& facts);
    // The window has closed: the adapter is let go and the record ends.
    void end();
    // What the firmware dialog says and does.
    FirmwareDialog& firmwareDialog();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace halvenmark
