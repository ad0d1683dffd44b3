#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvenmark {

// What the updater's command line asks for. Everything but Run works without a display.
struct UpdaterCommand {
    enum class Kind {
        Run,
        Help,
        Version,
        CheckFirmware,
        InstallFirmware,
        RemoveFirmware,
        AddFirmware,
        UsageError
    };
    Kind kind = Kind::Run;
    std::optional<std::string> pack;  // --firmware, --check-firmware or --install-firmware
    // A file given alone (dropped on the program's icon, "Open with"): checked and offered for
    // install before the window starts up.
    std::optional<std::string> offered;
    std::string error;  // for UsageError
};

UpdaterCommand parseUpdaterCommandLine(const std::vector<std::string>& args);

constexpr int kExitUpdaterUsage = 2;

constexpr const char* kUpdaterUsage =
    "usage: halvenmark-updater [--firmware PACK]\n"
    "       halvenmark-updater PACK\n"
    "       halvenmark-updater --check-firmware PACK\n"
    "       halvenmark-updater --install-firmware PACK\n"
    "       halvenmark-updater --remove-firmware\n"
    "       halvenmark-updater --add-firmware\n"
    "       halvenmark-updater --help | --version\n"
    "Finds the Halvenmark device on the USB programming adapter, says what it is and which\n"
    "firmware it will get, writes it and reads every byte back.\n"
    "PACK is a firmware pack (a folder or a .zip), or the maker's own updater program (.exe, or a\n"
    ".zip that holds it), whose firmware images are taken from it.\n"
    "  --firmware PACK          flash with the images of PACK instead of the installed ones\n"
    "  PACK                     offer to install PACK, then open the window\n"
    "  --check-firmware PACK    check PACK as the updater would and list what it holds\n"
    "  --install-firmware PACK  check PACK and install it as this user's firmware\n"
    "  --remove-firmware        remove this user's installed firmware\n"
    "  --add-firmware           open the firmware dialog alone (no adapter needed) and add "
    "firmware\n"
    "A pack is checked whole before any adapter is opened; one that fails a check is refused.\n"
#ifdef _WIN32
    // The manual the setup installs beside the program, and links in the Start menu.
    "Exit code: 0 done, 1 refused or not done, 2 a usage error.\n"
    "See the manual: docs\\halvenmark-updater.txt beside the program, or \"Halvenmark Firmware\n"
    "Updater Manual\" in the Start menu.\n";
#else
    "Exit code: 0 done, 1 refused or not done, 2 a usage error. See halvenmark-updater(1).\n";
#endif

}  // namespace halvenmark
