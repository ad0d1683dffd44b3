#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/ResourceStore.h"
#include "sim/ProgramRig.h"
#include "tools/bench/BenchOptions.h"
#include "tools/bench/BenchView.h"

namespace halvenmark::bench {

// The most sessions the campaign runs at once over the emulated stack.
constexpr int kMostJobs = 32;

struct CampaignOptions {
    std::int64_t runs = 0;
    std::uint32_t seed = 1;
    bool usb = false;  // over the emulated USB stack
    int jobs = 0;      // sessions over the emulated stack at once; 0: two for each processor
};

std::optional<CampaignOptions> parseCampaign(const std::vector<std::string>& args,
                                             std::ostream& err);

// Randomised find-and-flash sessions over the catalogue, the three adapters and every fault
// kind. Prints a line per defect with the bench arguments that reproduce it, then the
// "campaign:" line. Returns 0 when no run was a defect.
int runCampaign(const CampaignOptions& options, std::ostream& out, std::ostream& err);

// How one session ended.
struct Verdict {
    bool complete = false;
    bool falseSuccess = false;
    bool silentFailure = false;
    bool hang = false;
    bool crash = false;
};

// The campaign's random draws, the same for the same seed.
class CampaignRandom {
  public:
    explicit CampaignRandom(std::uint32_t seed) : random_(seed) {}
    std::uint32_t below(std::uint32_t n) { return random_() % n; }
    bool chance(double p) { return static_cast<double>(random_()) / 4294967296.0 < p; }
    std::uint32_t next() { return random_(); }

  private:
    std::mt19937 random_;
};

// A random find-and-flash session: mostly a catalogue device (now and then any code, version or
// processor), an adapter kind, and up to three faults of every kind, rate and scope.
BenchOptions randomSession(CampaignRandom& random);

// A session run over the simulated adapter: how it ended, and the time it took on the line model,
// which charges every read time-out and pause the real stack waits.
struct SimulatedRun {
    Verdict verdict;
    std::chrono::nanoseconds took{};
};
SimulatedRun simulateSession(const BenchOptions& session, const ResourceStore& store);

// Runs a find-and-flash session's start-up and actions on `rig` and judges it: a false success
// ends "Flash Complete!" while the memory does not hold the image where the route writes; a
// silent failure shows other than exactly one message box.
Verdict judgeSession(sim::ProgramRig& rig, BenchView& view, const BenchOptions& session,
                     const ResourceStore& store);

// Counts the sessions, prints a line for each defect and the closing "campaign:" line.
class CampaignTally {
  public:
    void add(const Verdict& verdict, const BenchOptions& session, std::ostream& out);
    // Prints the "campaign:" line; returns 0 when no session was a defect.
    int finish(std::ostream& out) const;

  private:
    std::int64_t runs_ = 0, complete_ = 0, failed_ = 0, falseSuccesses_ = 0, silent_ = 0,
                 hangs_ = 0;
};

}  // namespace halvenmark::bench
