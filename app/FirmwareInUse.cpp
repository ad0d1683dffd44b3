/*
 * Holds the firmware choice of a running updater and serves resources from it: find and origin go
 * to a pack-backed store when the choice has a pack, else to the built-in store. A fingerprint of
 * the first place that exists, with its folder's and manifest's write times, is taken on
 * construction and on each change of choice. refresh re-chooses only when that fingerprint differs
 * and no pack was given for the run; followInstalled drops the given pack and re-chooses at once.
 */
#include "app/FirmwareInUse.h"

#include <system_error>

namespace halvenmark {

namespace fs = std::filesystem;

FirmwareInUse::FirmwareInUse(const StoreWithOrigins& builtIn, FirmwareChoice chosen, bool given,
                             std::vector<fs::path> places)
    : builtIn_(builtIn), places_(std::move(places)), given_(given) {
    use(std::move(chosen));
    // Taken after use so that the first refresh finds nothing changed and keeps the constructor's
    // choice.
    seen_ = installedNow();
}

FirmwareInUse::Fingerprint FirmwareInUse::installedNow() const {
    Fingerprint now;
    for (const fs::path& place : places_) {
        std::error_code error;
        // A place that is missing, or whose status cannot be read, is passed over for the next
        // one.
        if (fs::symlink_status(place, error).type() == fs::file_type::not_found || error) {
            continue;
        }
        now.place = place;
        now.folderWritten = fs::last_write_time(place, error);
        // A missing manifest reads as the error time value, so a manifest that appears later still
        // changes the fingerprint.
        now.manifestWritten = fs::last_write_time(place / catalogue::kPackManifestName, error);
        break;
    }
    // With no place found, place stays empty and both times keep their defaults, so two such
    // readings compare equal and trigger no new choice.
    return now;
}

void FirmwareInUse::use(FirmwareChoice chosen) {
    packed_.reset();  // it refers to the pack being replaced
    choice_ = std::move(chosen);
    if (choice_.pack) {
        packed_.emplace(builtIn_, *choice_.pack);
    }
}

const FirmwareChoice& FirmwareInUse::refresh() {
    if (given_) {
        return choice_;
    }
    const Fingerprint now = installedNow();
    if (now != seen_) {
        // No pack is passed here, so only the installed places are looked at.
        use(chooseFirmware(std::nullopt, places_));
        seen_ = now;
    }
    return choice_;
}

const FirmwareChoice& FirmwareInUse::followInstalled() {
    given_ = false;
    use(chooseFirmware(std::nullopt, places_));
    seen_ = installedNow();
    return choice_;
}

std::optional<std::span<const std::uint8_t>> FirmwareInUse::find(ResourceType type, int id) const {
    return packed_ ? packed_->find(type, id) : builtIn_.find(type, id);
}

std::optional<ResourceOrigin> FirmwareInUse::origin(ResourceType type, int id) const {
    return packed_ ? packed_->origin(type, id) : builtIn_.origin(type, id);
}

}  // namespace halvenmark
