/*
 * Looks up the adapter model table both ways, from short name to USB description and back, giving
 * an empty string when nothing matches. It also builds a serial number from a position in the
 * bench's list.
 */
#include "sim/AdapterNames.h"

#include <cstdio>

#include "link/AdapterSettings.h"

namespace halvenmark::sim {

std::string adapterDescription(std::string_view name) {
    for (const adapter::AdapterModel& model : adapter::kModels) {
        if (model.shortName == name)
            return std::string(model.description);
    }
    return {};
}

std::string adapterName(std::string_view description) {
    for (const adapter::AdapterModel& model : adapter::kModels) {
        if (model.description == description)
            return std::string(model.shortName);
    }
    return {};
}

std::string adapterSerial(std::size_t place) {
    char serial[16];
    // The number is place plus one, padded to six digits, so place 0 gives HM000001; the 16-byte
    // buffer holds the prefix, the digits and the terminator.
    std::snprintf(serial, sizeof serial, "HM%06u", static_cast<unsigned>(place + 1));
    return serial;
}

}  // namespace halvenmark::sim
