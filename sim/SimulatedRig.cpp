/*
 * Builds the updater's link, session, owed passes, operations and window over one SimAdapter and
 * the rig's devices, and runs each button press inside a device-side fault scope.
 */
#include "sim/SimulatedRig.h"

namespace halvenmark::sim {

// The find and flash buttons get their own fault scopes; every other button gets Always.
FaultScope faultScopeOf(ButtonIndex button) {
    switch (button) {
        case kFindDeviceButton:
            return FaultScope::Find;
        case kFlashDeviceButton:
            return FaultScope::Flash;
        default:
            return FaultScope::Always;
    }
}

SimulatedRig::SimulatedRig(const RigOptions& options, View& view, const ResourceStore& store,
                           const std::filesystem::path& owedPasses, OwedPasses::Notes notes)
    : devices_(options),
      link_(state_, tracing_),
      session_{state_, link_, view, store},
      owed_(owedPasses, std::move(notes)),
      operations_(session_, owed_),
      window_(state_, link_, view, operations_) {
    // The first adapter's faults and device serve until an open picks up a description's own
    // setPeerOf entry. Adapters are attached without serials, so they open only by description;
    // with no device attached, opening one leaves the line with no peer.
    adapter_.setLineFaults(&devices_.faults(0));
    if (options.deviceAttached) {
        adapter_.setPeer(&devices_.device(0));
    }
    for (std::size_t place = 0; place < options.adapters.size(); ++place) {
        adapter_.attach(options.adapters[place]);
        adapter_.setPeerOf(options.adapters[place],
                           options.deviceAttached ? &devices_.device(place) : nullptr,
                           &devices_.faults(place));
    }
}

DeviceLoader& SimulatedRig::device() {
    return devices_.device(devices_.placeOf(adapter_.openedDescription()));
}

FrmStart::LoadResult SimulatedRig::start() {
    return window_.Load({});
}

// The fault scope spans the whole click: it opens before the click and closes after it.
void SimulatedRig::press(ButtonIndex button) {
    devices_.beginPress(faultScopeOf(button));
    window_.ButtonClick(static_cast<std::int16_t>(button));
    devices_.endPress();
}

}  // namespace halvenmark::sim
