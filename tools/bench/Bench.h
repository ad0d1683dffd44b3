#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/FirmwareInUse.h"
#include "resources/EmbeddedResources.h"
#include "sim/ProgramRig.h"
#include "sim/RigOptionsText.h"
#include "tools/bench/BenchOptions.h"
#include "tools/bench/BenchView.h"

namespace halvenmark::bench {

constexpr int kExitNoMessage = 0;
constexpr int kExitMessageShown = 1;
constexpr int kExitUsage = 2;

// The store a bench run uses: the built-in one as it is (the simulated hardware is no device),
// with the firmware pack of --firmware laid over it, and with --refuse-placeholders as the
// product's, which hands out no placeholder image and says so on `err`. A refused pack is said on
// `err`, and the run must not go on. No installed pack is looked for; one installed through the
// window bench's firmware dialog (into `userPlace`) is used from then on.
class BenchStore {
  public:
    BenchStore(const BenchOptions& options, std::ostream& err,
               const std::filesystem::path& userPlace = {});
    const ResourceStore& store() const;
    FirmwareInUse& firmware() { return firmware_; }
    bool refused() const { return firmware_.choice().refused(); }

  private:
    resources::EmbeddedStore embedded_;
    FirmwareInUse firmware_;
    bool told_ = false;
    std::optional<resources::PlaceholderRefusingStore> refusing_;
};

// Runs start-up, then the actions whose buttons are visible, printing "skipped:" for the others.
// Returns the real time the actions took.
std::chrono::nanoseconds runActions(sim::ProgramRig& rig, BenchView& view,
                                    const std::vector<Action>& actions, std::ostream& out);

using sim::printMemory;

// --device-memory: each device's memory written back where the run read it from.
void keepDeviceMemory(const BenchOptions& options, const sim::AttachedDevices& devices,
                      std::ostream& err);

// What the link timing model makes of a run, and the run's exit code.
struct ModelFigures {
    std::int64_t exchanges;
    std::chrono::nanoseconds wire;
    std::chrono::nanoseconds modeled;
    std::chrono::nanoseconds host;
    int exitCode;
};

// A run of `options` over the simulated adapter, printing what the window shows (and the memory
// lines when asked), but not the timing line.
ModelFigures runSimulated(const BenchOptions& options, std::ostream& out, std::ostream& err);
void printTiming(const ModelFigures& figures, std::ostream& out);

// Runs start-up and the actions of `options` against the simulated hardware and prints what
// the window shows. Returns the bench's exit code.
int runBench(const BenchOptions& options, std::ostream& out, std::ostream& err);

// Whether the bench's own words ask for its usage: `--help` (or `-h`) anywhere before usb-run's
// `--`, whatever the subcommand (a command after `--` keeps its own).
bool asksForHelp(const std::vector<std::string>& args);

// The whole command line: a plain run, or "campaign". ("gui" belongs to the window bench.)
int benchMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace halvenmark::bench
