/*
 * Runs random sessions against the simulated rig and counts the defects. runCampaign draws every
 * session from one CampaignRandom seeded by --seed, so each session depends on the draws of all
 * earlier ones. simulateSession runs a session with a time bound and discards its printed lines,
 * and judgeSession sorts the outcome into a Verdict. CampaignTally prints a reproducing command
 * line for each defect and sets the exit code; a --usb campaign is handed over to runUsbCampaign.
 */
#include "tools/bench/Campaign.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <random>
#include <sstream>

#include "catalogue/DeviceCatalogue.h"
#include "catalogue/ImageStore.h"
#include "resources/EmbeddedResources.h"
#include "sim/RouteCoverage.h"
#include "tools/bench/Bench.h"
#include "tools/bench/BenchView.h"
#include "tools/bench/UsbBench.h"

namespace halvenmark::bench {

namespace {

// A run whose simulated time passes this has hung: the longest sound flash, every retry
// budget spent on silent reads included, stays far below it.
constexpr auto kHangBound = std::chrono::minutes(30);

// The kind is cast straight from the draw. Of the scope draw, 1 gives Find, 2 gives Flash, and any
// other value gives Always.
sim::Fault randomFault(CampaignRandom& g) {
    sim::Fault fault{};
    fault.kind = static_cast<sim::FaultKind>(g.below(14));
    const std::uint32_t scope = g.below(4);
    fault.scope = scope == 1   ? sim::FaultScope::Find
                  : scope == 2 ? sim::FaultScope::Flash
                               : sim::FaultScope::Always;
    switch (fault.kind) {
        case sim::FaultKind::RefuseWrites:
        case sim::FaultKind::CorruptReads:
        case sim::FaultKind::BadChecksumReads:
        case sim::FaultKind::BadHeaderReads:
            fault.count =
                g.chance(0.7) ? g.below(20) : 40 + g.below(30);  // below and around the budget
            break;
        case sim::FaultKind::SilentAfter:
            fault.count = g.chance(0.5) ? g.below(20) : g.below(6000);
            break;
        case sim::FaultKind::ExReply:
            // About half the draws give "EX"; the rest give one of two other spellings.
            fault.reply = g.chance(0.5) ? "EX" : (g.chance(0.5) ? "ex" : "XE");
            break;
        case sim::FaultKind::WakeReply:
            fault.reply = g.chance(0.5) ? "VNR" : (g.chance(0.5) ? "vnr" : "VNX");
            break;
        case sim::FaultKind::PurgeFails:
        case sim::FaultKind::SplitReplies:
        case sim::FaultKind::ExRestarts:
            break;
        case sim::FaultKind::LateAck:
            // The count is never zero.
            fault.count = 1 + g.below(3000);
            break;
        case sim::FaultKind::Drop:
        case sim::FaultKind::Flip:
        case sim::FaultKind::StoreFlip:
            // With k drawn, the probability is 0.0005·k or 0.02·k. For example, k = 3 gives 0.0015
            // or 0.06, and k = 0 gives a fault that never fires.
            fault.probability = g.chance(0.5) ? 0.0005 * g.below(10) : 0.02 * g.below(10);
            break;
    }
    return fault;
}

// Whether the device's memory holds, wherever the route wrote, the image the program chose for
// the device it identified, with the bytes the route keeps left as they were. (A device that
// identifies itself wrongly, with sound replies, gets the image of what it claims to be.)
bool memoryHoldsTheImage(sim::ProgramRig& rig, const ResourceStore& store) {
    // The image is loaded afresh into a scratch state from the id and size the run chose, so the
    // check does not rely on the run's own buffers. A failed load counts as not holding the image.
    const LinkState& st = rig.state();
    LinkState scratch;
    scratch.FirmwareResId = st.FirmwareResId;
    scratch.ImageSize = st.ImageSize;
    LoadFirmwareImage(scratch, store);
    return scratch.OperationFailed == 0 &&
           sim::routeWroteImage(rig.device(), scratch.ImageData, st.FirmwareResId, st.IdReplyByte5);
}

}  // namespace

// About 5% of sessions get any byte as the identity code instead of a catalogue key, and about 10%
// then get bit 0x40 set.
BenchOptions randomSession(CampaignRandom& g) {
    BenchOptions options;
    const auto rows = catalogue::entries();
    auto& device = options.rig.device;
    device.identityCode = g.chance(0.05)
                              ? static_cast<std::uint8_t>(g.below(256))
                              : rows[g.below(static_cast<std::uint32_t>(rows.size()))].key;
    if (g.chance(0.1)) {
        device.identityCode |= 0x40;
    }
    device.version = static_cast<std::uint8_t>(g.chance(0.8) ? 0x10 + g.below(0x0A) : g.below(256));
    device.cpu = static_cast<std::uint8_t>(g.chance(0.05) ? 13 : 14 + g.below(2));
    if (g.chance(0.1)) {
        device.rfFirst = 0x20;
        device.rfSecond = static_cast<std::uint8_t>(g.below(256));
    }
    if (g.chance(0.3)) {
        device.memoryEndVersion = static_cast<std::uint8_t>(0x10 + g.below(0x10));
    }
    // The device's seed comes from the campaign's generator, so a session is fixed by the draws
    // that built it.
    device.seed = g.next();
    static const std::array<const char*, 3> kAdapters{
        sim::kProgrammerDescription, sim::kTelemetryDescription, sim::kSerialLinkDescription};
    options.rig.adapters = {kAdapters[g.below(3)]};
    // Between none and a few faults are stacked, each drawn in turn.
    const std::uint32_t faults = g.below(4);
    for (std::uint32_t i = 0; i < faults; ++i) {
        options.rig.faults.push_back(randomFault(g));
    }
    options.actions = {{"find", kFindDeviceButton}, {"flash", kFlashDeviceButton}};
    return options;
}

// Output goes to a discarded stream. The time limit makes a run past kHangBound end as a hang, and
// `took` is the adapter's simulated time.
SimulatedRun simulateSession(const BenchOptions& session, const ResourceStore& store) {
    std::ostringstream ignored;
    BenchView view(ignored);
    sim::SimulatedRig rig(session.rig, view, store);
    rig.adapter().setCallLogEnabled(false);
    rig.adapter().setTimeLimit(kHangBound);
    SimulatedRun run;
    run.verdict = judgeSession(rig, view, session, store);
    run.took = rig.adapter().now();
    return run;
}

Verdict judgeSession(sim::ProgramRig& rig, BenchView& view, const BenchOptions& session,
                     const ResourceStore& store) {
    Verdict verdict;
    try {
        // Unlike runActions, invisible buttons are skipped without a line and no time is measured.
        if (rig.start() == FrmStart::LoadResult::ShowWindow) {
            for (const Action& action : session.actions) {
                if (view.closed())
                    break;
                if (view.buttonVisible(action.button)) {
                    rig.press(action.button);
                }
            }
        }
    } catch (const sim::SimulatedHang&) {
        verdict.hang = true;
        return verdict;
    } catch (...) {
        verdict.crash = true;
        return verdict;
    }
    // Completion needs both the Done screen and this exact status text.
    verdict.complete = view.screen() == Screen::Done && view.statusText() == "Flash Complete!";
    if (verdict.complete) {
        verdict.falseSuccess = view.messageCount() != 0 || !memoryHoldsTheImage(rig, store);
    } else {
        // A failed run must show exactly one box; none or two both count as silent.
        verdict.silentFailure = view.messageCount() != 1;
    }
    return verdict;
}

void CampaignTally::add(const Verdict& verdict, const BenchOptions& session, std::ostream& out) {
    // Only one defect is named per run: a crash over a hang, a hang over a false success, and a
    // false success over a silent failure.
    const char* defect = verdict.crash           ? "crash"
                         : verdict.hang          ? "hang"
                         : verdict.falseSuccess  ? "false success"
                         : verdict.silentFailure ? "silent failure"
                                                 : nullptr;
    if (defect != nullptr) {
        out << "defect: " << defect << ": halvenmark-bench " << describe(session) << '\n';
    }
    ++runs_;
    complete_ += verdict.complete ? 1 : 0;
    failed_ += verdict.complete ? 0 : 1;
    falseSuccesses_ += verdict.falseSuccess ? 1 : 0;
    silent_ += verdict.silentFailure ? 1 : 0;
    // Crashes are counted with hangs, and both also count as failed because `complete` stays
    // false.
    hangs_ += verdict.hang || verdict.crash ? 1 : 0;
}

int CampaignTally::finish(std::ostream& out) const {
    out << "campaign: " << runs_ << " runs, " << complete_ << " complete, " << failed_
        << " failed, " << falseSuccesses_ << " false successes, " << silent_ << " silent failures, "
        << hangs_ << " hangs\n";
    // Exit 1 when any false success, silent failure, hang or crash occurred; failures that showed
    // exactly one box are not defects.
    return falseSuccesses_ + silent_ + hangs_ == 0 ? 0 : 1;
}

std::optional<CampaignOptions> parseCampaign(const std::vector<std::string>& args,
                                             std::ostream& err) {
    constexpr const char* kUsage =
        "halvenmark-bench: usage: halvenmark-bench campaign --runs N [--seed S] [--usb [--jobs "
        "J]]\n";
    CampaignOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--usb") {
            options.usb = true;
            continue;
        }
        // Only --usb stands alone; the other three each take the next word as a whole decimal
        // number.
        if (args[i] != "--runs" && args[i] != "--seed" && args[i] != "--jobs") {
            err << "halvenmark-bench: unknown campaign option '" << args[i] << "'\n";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            err << kUsage;
            return std::nullopt;
        }
        const std::string& value = args[++i];
        std::uint64_t number = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
        // Leading signs, trailing text and an empty value are rejected; "10x" fails here.
        if (result.ec != std::errc() || result.ptr != value.data() + value.size()) {
            err << "halvenmark-bench: " << args[i - 1] << " takes a whole number\n";
            return std::nullopt;
        }
        if (args[i - 1] == "--runs") {
            options.runs = static_cast<std::int64_t>(number);
        } else if (args[i - 1] == "--jobs") {
            if (number < 1 || number > static_cast<std::uint64_t>(kMostJobs)) {
                err << "halvenmark-bench: --jobs takes 1 to " << kMostJobs << '\n';
                return std::nullopt;
            }
            options.jobs = static_cast<int>(number);
        } else {
            // Only the low 32 bits of --seed are kept.
            options.seed = static_cast<std::uint32_t>(number);
        }
    }
    // --runs is required: a missing or zero count is a usage error.
    if (options.runs <= 0) {
        err << kUsage;
        return std::nullopt;
    }
    if (options.jobs != 0 && !options.usb) {
        err << "halvenmark-bench: --jobs belongs to a campaign over the emulated stack (--usb)\n";
        return std::nullopt;
    }
    return options;
}

int runCampaign(const CampaignOptions& options, std::ostream& out, std::ostream& err) {
    if (options.usb) {
        return runUsbCampaign(options, out, err);
    }
    // One embedded store serves every run of the campaign.
    const resources::EmbeddedStore store;
    CampaignRandom random(options.seed);
    CampaignTally tally;
    for (std::int64_t run = 0; run < options.runs; ++run) {
        const BenchOptions session = randomSession(random);
        tally.add(simulateSession(session, store).verdict, session, out);
    }
    return tally.finish(out);
}

}  // namespace halvenmark::bench
