/*
 * Runs the bench's command line. benchMain answers --help with the usage text, hands "campaign"
 * and "usb-run" to their own parsers, and otherwise parses a plain run and sends it over the
 * emulated USB stack or the simulated adapter. A simulated run builds a BenchStore, then a
 * BenchView that prints the window's lines, then a SimulatedRig over both. It runs start-up and
 * the actions, closes the window, and then prints and saves the device memory. The exit code is 1
 * when any message box was shown, 0 when none was, and 2 on a usage error or a refused firmware
 * pack.
 */
#include "tools/bench/Bench.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "catalogue/Sha256.h"
#include "catalogue/Utf8Path.h"
#include "resources/EmbeddedResources.h"
#include "tools/bench/BenchView.h"
#include "tools/bench/Campaign.h"
#include "tools/bench/UsbBench.h"

namespace halvenmark::bench {

namespace {

// Printed to standard output by benchMain on --help or -h; the exit codes it lists are
// kExitNoMessage, kExitMessageShown and kExitUsage.
constexpr const char* kUsage =
    "usage: halvenmark-bench [OPTIONS] [find|flash|abort|ok ...]   (default: find flash)\n"
    "       halvenmark-bench campaign --runs N [--seed S] [--usb [--jobs J]]\n"
    "       halvenmark-bench gui [OPTIONS] [--screenshots DIR] [ACTIONS]\n"
    "       halvenmark-bench usb-run [OPTIONS] -- COMMAND [ARG...]\n"
    "Runs the Halvenmark Firmware Updater's own code against a simulated adapter and device (or,\n"
    "with --usb, through libftdi1 and libusb to emulated adapters) and prints what its window\n"
    "shows. Options: --adapter LIST, --device CODE, --version CODE, --cpu CODE, --rf A,B,\n"
    "--memory-end A,B, --no-device, --seed N, --fault KIND[=VALUE][@find|@flash],\n"
    "--refuse-placeholders, --firmware PACK, --state DIR, --device-memory FILE, --trace,\n"
    "--memory, --timing [--program-us N], --usb, --usb-fault KIND[:ADAPTER].\n"
    "See halvenmark-bench(1). Exit code: 0 no message box, 1 a message box, 2 a usage error.\n";

}  // namespace

// A failed save is only reported on `err`; the run's exit code stays as it was.
void keepDeviceMemory(const BenchOptions& options, const sim::AttachedDevices& devices,
                      std::ostream& err) {
    std::string error;
    if (!sim::saveDeviceMemory(options.rig, devices, error)) {
        err << "halvenmark-bench: " << error << '\n';
    }
}

// Only the time spent inside rig.press is summed, so printing the progress line in endAction is
// not counted. When start-up does not show the window, no action runs and zero is returned.
std::chrono::nanoseconds runActions(sim::ProgramRig& rig, BenchView& view,
                                    const std::vector<Action>& actions, std::ostream& out) {
    std::chrono::nanoseconds host{0};
    if (rig.start() != FrmStart::LoadResult::ShowWindow) {
        return host;
    }
    for (const Action& action : actions) {
        // Once the program has closed its window, the remaining actions are dropped without any
        // "skipped:" line.
        if (view.closed()) {
            break;  // the program has ended
        }
        if (!view.buttonVisible(action.button)) {
            out << "skipped: " << action.name << '\n';
            continue;
        }
        view.beginAction();
        const auto started = std::chrono::steady_clock::now();
        rig.press(action.button);
        host += std::chrono::steady_clock::now() - started;
        view.endAction();
    }
    return host;
}

namespace {

// The --firmware text is turned into a path from UTF-8 only when it was given. A refusal is
// reported here, but callers must still check refused() and stop.
FirmwareChoice benchFirmware(const BenchOptions& options, std::ostream& err) {
    const std::optional<std::filesystem::path> given =
        options.firmware ? std::optional(pathFromUtf8(*options.firmware)) : std::nullopt;
    FirmwareChoice choice = chooseFirmware(given, {});
    if (choice.refused()) {
        err << "halvenmark-bench: firmware pack " << *options.firmware
            << " refused: " << choice.refusal << '\n';
    }
    return choice;
}

// An empty userPlace gives no places at all, rather than one empty path.
std::vector<std::filesystem::path> placesOf(const std::filesystem::path& userPlace) {
    return userPlace.empty() ? std::vector<std::filesystem::path>{}
                             : std::vector<std::filesystem::path>{userPlace};
}

}  // namespace

// embedded_ is declared before firmware_, so it is already built when firmware_ is handed it.
BenchStore::BenchStore(const BenchOptions& options, std::ostream& err,
                       const std::filesystem::path& userPlace)
    : firmware_(embedded_, benchFirmware(options, err), options.firmware.has_value(),
                placesOf(userPlace)) {
    if (options.refusePlaceholders) {
        // std::exchange makes the placeholder note print once per store, however many images are
        // refused. `err` is held by reference and must outlive the store.
        refusing_.emplace(firmware_, [this, &err](int) {
            if (!std::exchange(told_, true)) {
                err << "halvenmark-bench: " << resources::kPlaceholderNote << '\n';
            }
        });
    }
}

// With --refuse-placeholders the wrapper is handed out, so every lookup goes through it rather
// than straight to firmware_.
const ResourceStore& BenchStore::store() const {
    if (refusing_) {
        return *refusing_;
    }
    return firmware_;
}

ModelFigures runSimulated(const BenchOptions& options, std::ostream& out, std::ostream& err) {
    const BenchStore store(options, err);
    // All figures are zero here, and runBench skips the timing line because the code is
    // kExitUsage.
    if (store.refused()) {
        return {0, {}, {}, {}, kExitUsage};
    }
    BenchView view(out);
    sim::SimulatedRig rig(options.rig, view, store.store(), owedPassesOf(options),
                          owedPassNotesTo(err));
    rig.adapter().setCallLogEnabled(false);  // the bench prints; it keeps no call log
    if (options.trace) {
        rig.setTrace(&view);
    }
    const std::chrono::nanoseconds host = runActions(rig, view, options.actions, out);
    // The window is unloaded before the memory is printed and saved, so both see the device as the
    // closed program left it.
    rig.window().Unload();  // the program ends: its window closes, and the adapter with it
    if (options.memory) {
        printMemory(rig.device(), out);
    }
    keepDeviceMemory(options, rig.devices(), err);
    const sim::SimAdapter& adapter = rig.adapter();
    return {adapter.framesSent(), adapter.wireTime(), adapter.now(), host,
            view.messageCount() > 0 ? kExitMessageShown : kExitNoMessage};
}

// The 160-byte buffer holds one line; snprintf cuts anything longer. For example, a wire time of
// 1,500,000,000 ns prints as "wire=1.500s".
void printTiming(const ModelFigures& figures, std::ostream& out) {
    using Seconds = std::chrono::duration<double>;
    char line[160];
    std::snprintf(line, sizeof line, "timing: exchanges=%lld wire=%.3fs modeled=%.3fs host=%.4fs\n",
                  static_cast<long long>(figures.exchanges), Seconds(figures.wire).count(),
                  Seconds(figures.modeled).count(), Seconds(figures.host).count());
    out << line;
}

int runBench(const BenchOptions& options, std::ostream& out, std::ostream& err) {
    const ModelFigures figures = runSimulated(options, out, err);
    if (options.timing && figures.exitCode != kExitUsage) {
        printTiming(figures, out);
    }
    return figures.exitCode;
}

// The scan stops at "--". For example, {"usb-run", "--", "prog", "--help"} gives false, so prog
// gets its own --help.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "--help" || arg == "-h") {
            return true;
        }
    }
    return false;
}

int benchMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (asksForHelp(args)) {
        out << kUsage;
        return kExitNoMessage;
    }
    // "campaign" and "usb-run" count as subcommands only as the first word; anywhere else they
    // reach parseOptions.
    if (!args.empty() && args.front() == "campaign") {
        const auto campaign = parseCampaign({args.begin() + 1, args.end()}, err);
        return campaign ? runCampaign(*campaign, out, err) : kExitUsage;
    }
    if (!args.empty() && args.front() == "usb-run") {
        return usbRunMain({args.begin() + 1, args.end()}, out, err);
    }
    std::string error;
    const auto options = parseOptions(args, error);
    // This check runs after a successful parse, so a run with --usb-fault but no --usb still ends
    // as a usage error.
    if (options && !options->usb && !options->usbFaults.empty()) {
        error = "--usb-fault acts on the emulated adapters: it needs --usb";
    }
    if (!options || !error.empty()) {
        err << "halvenmark-bench: " << error << '\n';
        return kExitUsage;
    }
    return options->usb ? runUsbBench(*options, out, err) : runBench(*options, out, err);
}

}  // namespace halvenmark::bench
