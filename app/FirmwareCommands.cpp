/*
 * Carries out the --check-firmware, --install-firmware and --remove-firmware commands, printing to
 * the stream given and returning kExitPackUsable or kExitPackRefused. checkFirmware and
 * installFirmware both open the pack first and stop at a failed opening. Only a pack that opened
 * is passed to describePack, which lists its source, its files and the devices that the built-in
 * store combined with it can flash.
 */
#include "app/FirmwareCommands.h"

#include <cstdio>

#include "app/FirmwareFacts.h"
#include "catalogue/StoreLayout.h"
#include "catalogue/StoreWithPack.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/VersionCodes.h"
#include "catalogue/pack/PackInstall.h"

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

// What gives the user's pack its place, for a user who has none.
#ifdef _WIN32
constexpr const char* kSetUserFolder = "set LOCALAPPDATA";
#else
// Named in the install refusal when the user's pack has no place.
constexpr const char* kSetUserFolder = "set HOME or XDG_DATA_HOME";
#endif

}  // namespace

void describePack(const catalogue::FirmwarePack& pack, const fs::path& location,
                  const StoreWithOrigins& built, std::ostream& out) {
    if (pack.source) {
        out << "program: " << pack.source->program << "  sha256 " << pack.source->sha256 << '\n'
            << "program version: " << pack.source->fileVersion << '\n';
    }
    out << "pack: " << pack.name << " " << pack.version << " (" << utf8Of(location) << ")\n";
    for (const catalogue::PackFile& file : pack.files) {
        // snprintf never writes past these 160 bytes; the columns are the type left-aligned in 6,
        // the id in 5 and the byte count in 6.
        char line[160];
        std::snprintf(line, sizeof line, "%-6s %5d %6zu  sha256 %s", catalogue::typeName(file.type),
                      file.id, file.bytes.size(), file.sha256.c_str());
        out << line;
        // Only JPG files are given a version, and only when imageVersion can read one from the
        // bytes.
        if (file.type == ResourceType::Jpg) {
            if (const auto version = imageVersion(file.id, file.bytes))
                out << "  version " << versionText(*version);
        }
        out << '\n';
    }
    // The count is taken over the built-in store combined with the pack, not over the pack's files
    // alone.
    out << "devices: the updater flashes " << flashesText(catalogue::StoreWithPack(built, pack))
        << " with it\n";
}

int checkFirmware(const fs::path& location, const StoreWithOrigins& built, std::ostream& out) {
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(location);
    if (!opening.pack) {
        out << "refused: " << opening.refusal << '\n'
            << "verdict: the updater would refuse " << utf8Of(location) << '\n';
        return kExitPackRefused;
    }
    describePack(*opening.pack, location, built, out);
    out << "verdict: the updater would use " << utf8Of(location) << '\n';
    return kExitPackUsable;
}

int installFirmware(const fs::path& location, const fs::path& place, const StoreWithOrigins& built,
                    std::ostream& out) {
    const catalogue::PackOpening opening = catalogue::openFirmwarePack(location);
    if (!opening.pack) {
        out << "refused: " << opening.refusal << '\n'
            << "verdict: not installed; the pack in place, if any, is as it was\n";
        return kExitPackRefused;
    }
    // The pack is opened before the place is checked, so a bad pack is reported as such even when
    // the user has no folder for it.
    if (place.empty()) {
        out << "verdict: not installed: no place for the user's pack (" << kSetUserFolder << ")\n";
        return kExitPackRefused;
    }
    // The pack is described only after a successful install, and under place rather than the path
    // it was read from.
    const catalogue::PackInstallResult installed = catalogue::installPack(*opening.pack, place);
    if (!installed.done) {
        out << "verdict: not installed into " << utf8Of(place) << ": " << installed.problem
            << "; the pack in place, if any, is as it was\n";
        return kExitPackRefused;
    }
    describePack(*opening.pack, place, built, out);
    out << "verdict: installed into " << utf8Of(place) << '\n';
    return kExitPackUsable;
}

int removeFirmware(const fs::path& place, std::ostream& out) {
    // A failure gives exit 1, like a refused pack, with the reason that removeInstalledPack
    // reports.
    const catalogue::PackInstallResult removed = catalogue::removeInstalledPack(place);
    if (!removed.done) {
        out << "verdict: nothing removed: " << removed.problem << '\n';
        return kExitPackRefused;
    }
    out << "verdict: removed the pack at " << utf8Of(place) << '\n';
    return kExitPackUsable;
}

}  // namespace halvenmark
