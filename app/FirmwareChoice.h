#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/UserFolders.h"
#include "catalogue/pack/FirmwarePack.h"

namespace halvenmark {

// Where the updater looks for an installed firmware pack, in order: the user's, then the
// system's (Linux: $XDG_DATA_HOME/halvenmark-updater/firmware, then each of $XDG_DATA_DIRS;
// Windows: %LOCALAPPDATA%\Halvenmark\firmware, then firmware\ beside the executable).
std::vector<std::filesystem::path> installedPackPlaces(const Environment& environment, bool windows,
                                                       const std::filesystem::path& programFolder);

// The firmware a run uses: a pack given on the command line, else the first installed pack
// found, else the built-in store alone. A pack that is found but refused is never passed over
// for another.
struct FirmwareChoice {
    std::optional<std::filesystem::path> location;  // the pack's, when there is one
    std::optional<catalogue::FirmwarePack> pack;    // when it was checked and taken
    std::string refusal;                            // when it was refused
    // What to do about the refusal, in the owner's words.
    std::string advice;

    bool refused() const { return location.has_value() && !pack.has_value(); }
};

FirmwareChoice chooseFirmware(const std::optional<std::filesystem::path>& given,
                              const std::vector<std::filesystem::path>& places);

// Why a file cannot be used, in its owner's words: a program of an edition the updater does not
// know, a program packed with UPX, a damaged download, or a file that is no firmware at all.
std::string refusalInOwnersWords(const catalogue::PackOpening& opening);

// What the window's message box says of a refused pack: that nothing was touched, the pack,
// its one refusal line, and what to do.
std::string packRefusalMessage(const FirmwareChoice& choice);

// Where a pack's images were taken from, when it was the maker's program: "the maker's program
// FILE (version V, SHA-256 H)"; empty for a pack made as such.
std::string packSourceText(const catalogue::FirmwarePack& pack);

}  // namespace halvenmark
