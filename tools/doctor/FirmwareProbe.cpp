/*
 * Gathers what the doctor reports about firmware: the places an installed pack is sought, the
 * catalogue's size, and the pack chooseFirmware picks with no explicit choice, with its location,
 * refusal, name, version and source. The flashable devices come from the built-in store overlaid
 * with the chosen pack, or from the built-in store alone.
 */
#include "tools/doctor/FirmwareProbe.h"

#include "app/FirmwareFacts.h"
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/StoreWithPack.h"
#include "catalogue/Utf8Path.h"
#include "resources/EmbeddedResources.h"

namespace halvenmark::doctor {

FirmwareFacts probeFirmware(const Environment& environment, bool windows,
                            const std::filesystem::path& programFolder) {
    FirmwareFacts facts;
    const auto places = installedPackPlaces(environment, windows, programFolder);
    for (const auto& place : places) {
        facts.places.push_back(utf8Of(place));
    }
    facts.catalogueSize = static_cast<int>(catalogue::entries().size());
    const resources::EmbeddedStore built;
    const FirmwareChoice choice = chooseFirmware(std::nullopt, places);
    if (choice.location) {
        facts.location = utf8Of(*choice.location);
        facts.refusal = choice.refusal;
    }
    if (choice.pack) {
        facts.name = choice.pack->name;
        facts.version = choice.pack->version;
        facts.source = packSourceText(*choice.pack);
        facts.flashable = flashableDevices(catalogue::StoreWithPack(built, *choice.pack));
    } else if (!choice.refused()) {
        facts.flashable = flashableDevices(built);
    }
    return facts;
}

}  // namespace halvenmark::doctor
