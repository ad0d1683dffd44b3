/*
 * Gives each adapter named in the rig a simulated adapter of its own. attached lists the adapters
 * grouped in the order of adapter::kModels, each with the serial of its place in the rig's list.
 * driverFor finds that place again by serial and builds a fresh driver with call logging off and
 * that place's faults. Its peer is a test's peer, else the place's device, or nothing when no
 * device is attached or it was taken off.
 */
#include "sim/SimulatedAdapters.h"

#include "link/AdapterSettings.h"
#include "sim/AdapterNames.h"
#include "sim/SimAdapter.h"

namespace halvenmark::sim {

SimulatedAdapters::SimulatedAdapters(const RigOptions& rig) : rig_(rig), devices_(rig) {}

std::vector<AttachedAdapter> SimulatedAdapters::attached() {
    std::vector<AttachedAdapter> attached;
    for (std::size_t model = 0; model < adapter::kModels.size(); ++model) {
        for (std::size_t place = 0; place < rig_.adapters.size(); ++place) {
            if (rig_.adapters[place] == adapter::kModels[model].description) {
                AttachedAdapter adapter;
                adapter.model = model;
                adapter.serial = adapterSerial(place);
                adapter.backend = "the simulated adapter";
                attached.push_back(adapter);
            }
        }
    }
    return attached;
}

std::unique_ptr<FtDriver> SimulatedAdapters::driverFor(const AttachedAdapter& adapter) {
    std::size_t place = 0;
    // A serial that matches no place stops at the last place: with three adapters, that is place
    // 2.
    while (place + 1 < rig_.adapters.size() && adapterSerial(place) != adapter.serial) {
        ++place;
    }
    auto driver = std::make_unique<SimAdapter>();
    driver->setCallLogEnabled(false);
    driver->attach(adapter.description(), adapter.serial);
    driver->setLineFaults(&devices_.faults(place));
    // The choice is made here, so takeDeviceOff and setPeerOf affect only drivers built after
    // them.
    const bool answers = rig_.deviceAttached && silent_.count(place) == 0;
    const auto peer = peers_.find(place);
    driver->setPeer(!answers               ? nullptr
                    : peer != peers_.end() ? peer->second
                                           : static_cast<SerialPeer*>(&devices_.device(place)));
    return driver;
}

}  // namespace halvenmark::sim
