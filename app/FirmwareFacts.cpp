/*
 * Counts which device catalogue rows the updater can flash from a store, turns that count into the
 * "N of the M devices" text, and reads the version code out of a stored firmware image. A row
 * counts only when the store says its firmware image, and its route's auxiliary image if it has
 * one, come from the product. imageVersion finds the catalogue row by image id, decodes the stored
 * bytes to the length that row expects, and unscrambles one byte at the place its route keeps the
 * version.
 */
#include "app/FirmwareFacts.h"

#include <vector>

#include "catalogue/DeviceCatalogue.h"
#include "catalogue/ImageCodec.h"
#include "catalogue/VersionCodes.h"
#include "flash/Routes.h"
#include "protocol/Messages.h"

namespace halvenmark {

bool flashesRow(const StoreWithOrigins& store, const DeviceTypeEntry& row) {
    const auto product = [&store](int id) {
        return store.origin(ResourceType::Jpg, id) == ResourceOrigin::Product;
    };
    // An aux of 0 means the route writes no auxiliary image, so only the firmware image's origin
    // matters.
    const int aux = routes::auxImageOf(row.imageId);
    return product(row.imageId) && (aux == 0 || product(aux));
}

int flashableDevices(const StoreWithOrigins& store) {
    int count = 0;
    for (const DeviceTypeEntry& row : catalogue::entries()) {
        if (flashesRow(store, row))
            ++count;
    }
    return count;
}

std::string ofTheCatalogue(int count) {
    // With 30 flashable rows in a catalogue of 32 entries this gives "30", then text::kOfThe, then
    // "32".
    return std::to_string(count) + std::string(text::kOfThe) +
           std::to_string(catalogue::entries().size());
}

std::string flashesText(const StoreWithOrigins& store) {
    return ofTheCatalogue(flashableDevices(store)) + " devices of its catalogue";
}

std::optional<int> imageVersion(int id, std::span<const std::uint8_t> stored) {
    // Only the first row whose image id matches is used; an id that no row carries ends in
    // nullopt.
    for (const DeviceTypeEntry& row : catalogue::entries()) {
        if (row.imageId != id) {
            continue;
        }
        // The decoded image is expected to be twice the row's imageSize in bytes.
        const auto bytes = static_cast<std::size_t>(2 * row.imageSize);
        const std::vector<std::uint8_t> image = codec::decode(stored, bytes);
        // A decode that yields nothing, for example from too few stored bytes, gives no version.
        if (image.empty()) {
            return std::nullopt;
        }
        // Second-form routes keep the version at the end of memory, first-form ones in the
        // identity block.
        const bool atMemoryEnd = routes::routeFor(row.imageId).update != nullptr;
        return UnscrambleByte(image[atMemoryEnd ? bytes - 2 : 34]);
    }
    return std::nullopt;
}

}  // namespace halvenmark
