/*
 * Works out where the updater keeps the user's files, from an injected environment lookup rather
 * than the process's own, so callers can pass any environment. A variable counts only when it
 * holds an absolute path for the chosen system. A folder that cannot be found is an empty path,
 * and `within` carries that emptiness through to every place derived from it. On Linux the data
 * and state folders follow the XDG variables with $HOME fallbacks; on Windows both come from
 * %LOCALAPPDATA%.
 */
#include "app/UserFolders.h"

#include <cstdlib>

#include "catalogue/Utf16Text.h"
#include "catalogue/Utf8Path.h"
#include "flash/OwedPasses.h"

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinuxFolderName = "halvenmark-updater";
constexpr const char* kWindowsFolderName = "Halvenmark";

// A variable that is set but relative counts as unset, so the caller falls through to its
// fallback.
std::optional<fs::path> absoluteVariable(const Environment& environment, const std::string& name,
                                         bool windows) {
    const auto value = environment(name);
    if (!value || !isAbsoluteFolder(*value, windows)) {
        return std::nullopt;
    }
    return pathFromUtf8(*value);
}

// Example: XDG_STATE_HOME unset and HOME "/home/u" gives
// "/home/u/.local/state/halvenmark-updater"; with neither absolute the result is an empty path.
fs::path linuxFolder(const Environment& environment, const std::string& variable,
                     const char* underHome) {
    if (const auto folder = absoluteVariable(environment, variable, false)) {
        return *folder / kLinuxFolderName;
    }
    const auto home = absoluteVariable(environment, "HOME", false);
    return home ? *home / underHome / kLinuxFolderName : fs::path();
}

}  // namespace

Environment processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
#ifdef _WIN32
        const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
        return value != nullptr ? std::optional<std::string>(utf8FromWide(value)) : std::nullopt;
#else
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
#endif
    };
}

// On Windows only a drive letter with a separator ("C:\", "c:/") or a share ("\\host") passes;
// "C:foo" is drive-relative and refused.
bool isAbsoluteFolder(const std::string& folder, bool windows) {
    if (!windows) {
        return !folder.empty() && folder.front() == '/';
    }
    const bool drive = folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) &&
                       folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
    const bool share = folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
    return drive || share;
}

UserFolders userFolders(const Environment& environment, bool windows) {
    if (windows) {
        const auto local = absoluteVariable(environment, "LOCALAPPDATA", true);
        const fs::path folder = local ? *local / kWindowsFolderName : fs::path();
        return {folder, folder};
    }
    return {linuxFolder(environment, "XDG_DATA_HOME", ".local/share"),
            linuxFolder(environment, "XDG_STATE_HOME", ".local/state")};
}

HomeFolder homeFolder(const Environment& environment, bool windows) {
    const auto home = environment(windows ? "USERPROFILE" : "HOME");
    if (!home || !isAbsoluteFolder(*home, windows)) {
        return {};
    }
    std::string path = *home;
    // Trailing separators are dropped, but a lone "/" is kept: "/home/u//" becomes "/home/u".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return {path, windows ? "%USERPROFILE%" : "~"};
}

namespace {

// An empty folder stays empty, rather than becoming a bare relative name that would resolve
// against the working directory.
fs::path within(const fs::path& folder, const char* name) {
    return folder.empty() ? fs::path() : folder / name;
}

}  // namespace

fs::path userPackPlace(const Environment& environment, bool windows) {
    return within(userFolders(environment, windows).data, "firmware");
}

fs::path sessionLogFolder(const Environment& environment, bool windows) {
    return within(userFolders(environment, windows).state, "sessions");
}

fs::path lastFirmwareFolderFile(const Environment& environment, bool windows) {
    return within(userFolders(environment, windows).state, "last-firmware-folder");
}

fs::path owedPassesFile(const Environment& environment, bool windows) {
    return within(userFolders(environment, windows).state, kOwedPassesFileName);
}

}  // namespace halvenmark
