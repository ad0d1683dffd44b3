#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Where the updater keeps what is the user's: the one place that says it, for the updater, its
// window, the doctor and the bench alike.
namespace halvenmark {

// Reads an environment variable, as UTF-8; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
// The process's own environment (on Windows read wide, whatever the system's code page).
Environment processEnvironment();

struct UserFolders {
    // What the user installs: the firmware pack. Linux: $XDG_DATA_HOME/halvenmark-updater (by
    // default ~/.local/share/halvenmark-updater); Windows: %LOCALAPPDATA%\Halvenmark.
    std::filesystem::path data;
    // What the updater keeps for the user between its runs: the session logs, the EEPROM backups
    // of the doctor, a flash that still owes a pass, the folder firmware was last added from.
    // Linux: $XDG_STATE_HOME/halvenmark-updater (by default ~/.local/state/halvenmark-updater);
    // Windows: %LOCALAPPDATA%\Halvenmark.
    std::filesystem::path state;
};

// Empty paths where the environment tells none (no absolute $HOME or XDG folder on Linux, no
// absolute %LOCALAPPDATA% on Windows).
UserFolders userFolders(const Environment& environment, bool windows);

// Whether `folder` is an absolute path on that system: the base directory rules ignore the rest.
bool isAbsoluteFolder(const std::string& folder, bool windows);

// The user's home folder as the system gives it (UTF-8), and how it is written for anyone:
// "~" for $HOME on Linux, "%USERPROFILE%" on Windows.
struct HomeFolder {
    std::string path;
    std::string shownAs;
};
HomeFolder homeFolder(const Environment& environment, bool windows);

// The places in those folders.
std::filesystem::path userPackPlace(const Environment& environment, bool windows);
std::filesystem::path sessionLogFolder(const Environment& environment, bool windows);
std::filesystem::path lastFirmwareFolderFile(const Environment& environment, bool windows);
std::filesystem::path owedPassesFile(const Environment& environment, bool windows);

}  // namespace halvenmark
