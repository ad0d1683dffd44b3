/*
 * Builds one simulated device per adapter in the rig, each with its own fault plan, and maps an
 * adapter's description back to its place. A button press is passed on to every device's faults,
 * so faults scoped to a press start and stop together on all devices.
 */
#include "sim/AttachedDevices.h"

#include <algorithm>

namespace halvenmark::sim {

DeviceConfig deviceConfigOf(const RigOptions& rig, std::size_t place) {
    DeviceConfig config = rig.device;
    if (place == 0) {
        return config;
    }
    // Every later place gets its own seed and a memory taken from furtherMemories by place minus
    // one. For example, place 2 with only one further memory gets nullopt, so its memory is
    // generated from seed plus 2.
    config.seed += static_cast<std::uint32_t>(place);
    config.memory =
        place - 1 < rig.furtherMemories.size() ? rig.furtherMemories[place - 1] : std::nullopt;
    return config;
}

AttachedDevices::AttachedDevices(const RigOptions& rig) : descriptions_(rig.adapters) {
    // With an empty adapter list the count is still 1, so device(0) always exists.
    const std::size_t count = std::max<std::size_t>(rig.adapters.size(), 1);
    for (std::size_t place = 0; place < count; ++place) {
        attached_.push_back(std::make_unique<Attached>(deviceConfigOf(rig, place), rig.faults));
    }
}

std::size_t AttachedDevices::placeOf(std::string_view description) const {
    const auto found = std::find(descriptions_.begin(), descriptions_.end(), description);
    // An unknown description falls back to place 0, the rig's own device, rather than failing.
    return found == descriptions_.end() ? 0
                                        : static_cast<std::size_t>(found - descriptions_.begin());
}

void AttachedDevices::beginPress(FaultScope button) {
    for (auto& attached : attached_) {
        attached->faults.beginPress(button);
    }
}

void AttachedDevices::endPress() {
    for (auto& attached : attached_) {
        attached->faults.endPress();
    }
}

}  // namespace halvenmark::sim
