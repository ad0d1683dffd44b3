#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/FrmStart.h"
#include "app/UpdaterOperations.h"
#include "catalogue/ResourceStore.h"
#include "link/TracingDriver.h"
#include "sim/AttachedDevices.h"
#include "sim/ProgramRig.h"
#include "sim/RigOptions.h"
#include "sim/SimAdapter.h"

namespace halvenmark::sim {

// The updater's own code over the simulated adapter and device: what the bench, the window bench
// and the end-to-end tests run.
class SimulatedRig : public ProgramRig {
  public:
    // `owedPasses`: where the updater keeps what a failed flash left for the next (empty: in
    // memory, for this run); `notes`: what the updater would say of it in its session log.
    SimulatedRig(const RigOptions& options, View& view, const ResourceStore& store,
                 const std::filesystem::path& owedPasses = {}, OwedPasses::Notes notes = {});

    FrmStart::LoadResult start() override;
    void press(ButtonIndex button) override;
    void setTrace(TransferObserver* observer) override { tracing_.setObserver(observer); }

    FrmStart& window() override { return window_; }
    LinkState& state() override { return state_; }
    // The device of the adapter the program opened last (before any: the first adapter's).
    DeviceLoader& device() override;
    AttachedDevices& devices() override { return devices_; }
    SimAdapter& adapter() { return adapter_; }
    FaultPlan& faults() { return devices_.faults(0); }
    // What the routines work with: the link, the window and the store.
    const Session& session() const { return session_; }
    OwedPasses& owedPasses() { return owed_; }

  private:
    LinkState state_;
    AttachedDevices devices_;
    SimAdapter adapter_;
    TracingDriver tracing_{adapter_};
    HMUModule link_;
    Session session_;
    OwedPasses owed_;
    UpdaterOperations operations_;
    FrmStart window_;
};

}  // namespace halvenmark::sim
