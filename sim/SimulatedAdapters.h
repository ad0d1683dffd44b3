#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/AdapterAccess.h"
#include "sim/AttachedDevices.h"
#include "sim/RigOptions.h"

namespace halvenmark::sim {

// The command line's adapters without hardware: the rig's adapters, each with its own simulated
// device (seeded apart, as on the bench) and serial number (HM000001 for the first in the list,
// as the emulated adapters have them), each worker's driver a simulated adapter of its own.
class SimulatedAdapters : public AdapterAccess {
  public:
    explicit SimulatedAdapters(const RigOptions& rig);

    std::vector<AttachedAdapter> attached() override;
    std::unique_ptr<FtDriver> driverFor(const AttachedAdapter& adapter) override;

    // The device behind the adapter at `place` in the rig's list.
    DeviceLoader& device(std::size_t place) { return devices_.device(place); }
    // From now on no device answers behind the adapter at `place` (it was taken off its adapter).
    void takeDeviceOff(std::size_t place) { silent_.insert(place); }
    // What answers behind the adapter at `place` from now on, instead of its device (a test's
    // peer, which may pass frames on to it).
    void setPeerOf(std::size_t place, SerialPeer* peer) { peers_[place] = peer; }

  private:
    RigOptions rig_;
    AttachedDevices devices_;
    std::set<std::size_t> silent_;
    std::map<std::size_t, SerialPeer*> peers_;
};

}  // namespace halvenmark::sim
