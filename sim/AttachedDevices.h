#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/DeviceLoader.h"
#include "sim/FaultPlan.h"
#include "sim/RigOptions.h"

namespace halvenmark::sim {

// The device of the adapter at `place` in the rig's list: the rig's device, whose memory starts
// from the rig's seed plus `place` (or from what an earlier run left in its memory file).
DeviceConfig deviceConfigOf(const RigOptions& rig, std::size_t place);

// The device behind each attached adapter, each with its own memory and its own faults (of the
// same kinds, counted apart, random from its own seed), so that a bench of several adapters holds
// several devices. A rig without adapters still has the one device a test may look at.
class AttachedDevices {
  public:
    explicit AttachedDevices(const RigOptions& rig);

    std::size_t size() const { return attached_.size(); }
    DeviceLoader& device(std::size_t place) { return *attached_.at(place)->device; }
    const DeviceLoader& device(std::size_t place) const { return *attached_.at(place)->device; }
    FaultPlan& faults(std::size_t place) { return attached_.at(place)->faults; }
    // Guards the device and its faults where threads share them (the emulated chips).
    std::mutex& lock(std::size_t place) { return attached_.at(place)->lock; }
    // The place of the adapter of this description in the rig's list; 0 when it is none of them.
    std::size_t placeOf(std::string_view description) const;

    // A button press begins or ends, for the faults scoped to it.
    void beginPress(FaultScope button);
    void endPress();

  private:
    struct Attached {
        Attached(const DeviceConfig& config, const std::vector<Fault>& faults)
            : faults(config.seed, faults),
              device(std::make_unique<DeviceLoader>(config, &this->faults)) {}
        FaultPlan faults;
        std::unique_ptr<DeviceLoader> device;
        std::mutex lock;
    };

    std::vector<std::string> descriptions_;
    std::vector<std::unique_ptr<Attached>> attached_;
};

}  // namespace halvenmark::sim
