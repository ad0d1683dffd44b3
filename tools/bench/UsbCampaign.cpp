// The fault campaign over the emulated USB stack: the simulated campaign's sessions, with
// adapters unplugged at random frames and USB-level situations at start-up, each session in a
// process of its own (the emulation is one per process), several at once since they mostly wait
// on the line.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "resources/EmbeddedResources.h"
#include "sim/usb/UsbRig.h"
#include "tools/bench/Bench.h"
#include "tools/bench/Campaign.h"
#include "tools/bench/UsbBench.h"

namespace halvenmark::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The share of sessions whose adapter vanishes, and the frames after which it may.
constexpr double kUnplugChance = 0.5;
constexpr std::uint32_t kUnplugFramesBelow = 2400;
// The share of sessions that meet a USB-level situation, and those drawn from.
constexpr double kSituationChance = 0.1;
constexpr std::array kSituations{
    sim::usb::UsbFaultKind::NoPermission, sim::usb::UsbFaultKind::KernelDriver,
    sim::usb::UsbFaultKind::Busy,         sim::usb::UsbFaultKind::CbusNotIo,
    sim::usb::UsbFaultKind::ClaimFails,   sim::usb::UsbFaultKind::LatencyUnread};
// A session whose faults make it slower than this on the line model is drawn less often, in
// proportion to its time: every kind of fault still comes, a flash against a silent device or
// with every reply split now and then, and the campaign stays a size CI can run.
constexpr auto kQuickSession = std::chrono::seconds(15);
// A session has hung when it runs past twice what its faults cost on the line model (the
// real stack is no slower than the model, the first-form routes much faster) and a margin for
// start-up, USB-level situations the model does not know of, and a busy machine.
constexpr double kHangFactor = 2.0;
constexpr auto kHangMargin = std::chrono::seconds(60);
constexpr auto kPollPeriod = std::chrono::milliseconds(20);

// A session's verdict as its process's exit code; the emulation not starting is none of them.
constexpr int kComplete = 1, kFalseSuccess = 2, kSilentFailure = 4, kHang = 8, kCrash = 16;
constexpr int kEmulationDidNotStart = 100;

int encode(const Verdict& verdict) {
    return (verdict.complete ? kComplete : 0) | (verdict.falseSuccess ? kFalseSuccess : 0) |
           (verdict.silentFailure ? kSilentFailure : 0) | (verdict.hang ? kHang : 0) |
           (verdict.crash ? kCrash : 0);
}

Verdict decode(int code) {
    Verdict verdict;
    verdict.complete = (code & kComplete) != 0;
    verdict.falseSuccess = (code & kFalseSuccess) != 0;
    verdict.silentFailure = (code & kSilentFailure) != 0;
    verdict.hang = (code & kHang) != 0;
    verdict.crash = (code & kCrash) != 0;
    return verdict;
}

struct PlannedSession {
    BenchOptions session;
    std::chrono::nanoseconds limit{};
    std::optional<Verdict> verdict;  // known without the emulation: the model itself hung
};

BenchOptions overUsb(BenchOptions session, CampaignRandom& random) {
    session.usb = true;
    if (random.chance(kUnplugChance)) {
        session.usbFaults.push_back({sim::usb::UsbFaultKind::UnplugAfter,
                                     {},
                                     static_cast<std::int64_t>(random.below(kUnplugFramesBelow)),
                                     {}});
    }
    if (random.chance(kSituationChance)) {
        session.usbFaults.push_back(
            {kSituations[random.below(static_cast<std::uint32_t>(kSituations.size()))], {}, 0, {}});
    }
    return session;
}

std::vector<PlannedSession> plan(const CampaignOptions& options, const ResourceStore& store) {
    CampaignRandom random(options.seed);
    std::vector<PlannedSession> sessions;
    while (static_cast<std::int64_t>(sessions.size()) < options.runs) {
        PlannedSession planned{overUsb(randomSession(random), random), {}, {}};
        const SimulatedRun model = simulateSession(planned.session, store);
        if (model.verdict.hang) {
            planned.verdict = model.verdict;  // a hang of the program's own, on any adapter
            sessions.push_back(std::move(planned));
            continue;
        }
        const double slowness = std::chrono::duration<double>(model.took) / kQuickSession;
        if (slowness > 1 && !random.chance(1 / slowness)) {
            continue;
        }
        planned.limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
            model.took * kHangFactor + kHangMargin);
        sessions.push_back(std::move(planned));
    }
    return sessions;
}

// In the session's own process.
int runSession(const BenchOptions& session, const ResourceStore& store) {
    std::ostringstream ignored;
    BenchView view(ignored);
    sim::usb::UsbRig rig(session.rig, session.usbFaults, view, store);
    if (!rig.ready()) {
        std::cerr << "halvenmark-bench: the USB emulation did not start: " << rig.error() << '\n';
        return kEmulationDidNotStart;
    }
    return encode(judgeSession(rig, view, session, store));
}

struct Running {
    std::size_t index;
    Clock::time_point deadline;
    bool killed = false;
};

// How far the campaign has come, where a person watches it (standard error on a terminal); a
// log or a pipe gets the campaign's lines alone.
class Progress {
  public:
    Progress(std::size_t total, std::ostream& err)
        : total_(total), err_(err), shown_(&err == &std::cerr && ::isatty(STDERR_FILENO) != 0) {}

    // The line goes before the campaign's own lines.
    void clear() {
        if (shown_)
            err_ << "\r\033[K" << std::flush;
    }

    void sessionEnded() {
        ++done_;
        if (shown_)
            err_ << "\rsessions run: " << done_ << " of " << total_ << std::flush;
    }

  private:
    std::size_t total_;
    std::size_t done_ = 0;
    std::ostream& err_;
    bool shown_;
};

int defaultJobs() {
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<unsigned>(2 * processors, kMostJobs));
}

}  // namespace

int runUsbCampaign(const CampaignOptions& options, std::ostream& out, std::ostream& err) {
    if (!needPreload(err)) {
        return kExitUsage;
    }
    const resources::EmbeddedStore store;
    std::vector<PlannedSession> sessions = plan(options, store);
    const std::size_t jobs =
        static_cast<std::size_t>(options.jobs > 0 ? options.jobs : defaultJobs());
    std::map<pid_t, Running> running;
    std::size_t next = 0;
    bool emulationFailed = false;
    Progress progress(static_cast<std::size_t>(std::count_if(
                          sessions.begin(), sessions.end(),
                          [](const PlannedSession& planned) { return !planned.verdict; })),
                      err);
    while ((next < sessions.size() && !emulationFailed) || !running.empty()) {
        while (!emulationFailed && running.size() < jobs && next < sessions.size()) {
            const std::size_t index = next++;
            if (sessions[index].verdict) {
                continue;
            }
            out.flush();
            std::cout.flush();
            std::cerr.flush();
            const pid_t child = ::fork();
            if (child == 0) {
                std::_Exit(runSession(sessions[index].session, store));
            }
            if (child < 0) {
                err << "halvenmark-bench: cannot start a session's process\n";
                emulationFailed = true;
                break;
            }
            running[child] = {index, Clock::now() + sessions[index].limit};
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0 && running.count(ended) != 0) {
            const Running session = running[ended];
            running.erase(ended);
            progress.sessionEnded();
            Verdict& verdict = sessions[session.index].verdict.emplace();
            if (session.killed) {
                verdict.hang = true;
            } else if (WIFEXITED(status) && WEXITSTATUS(status) == kEmulationDidNotStart) {
                emulationFailed = true;
            } else if (WIFEXITED(status) && WEXITSTATUS(status) < kEmulationDidNotStart) {
                verdict = decode(WEXITSTATUS(status));
            } else {
                verdict.crash = true;
            }
            continue;
        }
        const Clock::time_point now = Clock::now();
        for (auto& [pid, session] : running) {
            if (!session.killed && now > session.deadline) {
                ::kill(pid, SIGKILL);
                session.killed = true;
            }
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
    progress.clear();
    if (emulationFailed) {
        return kExitUsage;
    }
    CampaignTally tally;
    for (const PlannedSession& planned : sessions) {
        tally.add(*planned.verdict, planned.session, out);
    }
    return tally.finish(out);
}

}  // namespace halvenmark::bench
