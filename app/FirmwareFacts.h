#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "catalogue/DeviceCatalogue.h"

#include "catalogue/ResourceStore.h"

namespace halvenmark {

// Whether the updater can flash a device of catalogue row `row` from this store: its firmware
// image, and the auxiliary image its route writes, are the product's.
bool flashesRow(const StoreWithOrigins& store, const DeviceTypeEntry& row);

// How many rows of the device catalogue the updater can flash from this store.
int flashableDevices(const StoreWithOrigins& store);

// "N of the 32": `count` of the catalogue's devices.
std::string ofTheCatalogue(int count);

// "N of the 32 devices of its catalogue".
std::string flashesText(const StoreWithOrigins& store);

// The version code identification would read from firmware image `id` stored as `stored`, or
// nullopt for a resource that is no firmware image of the catalogue (or too short for one).
std::optional<int> imageVersion(int id, std::span<const std::uint8_t> stored);

}  // namespace halvenmark
