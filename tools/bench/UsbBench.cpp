/*
 * Runs the bench over the emulated USB stack, either inside this process or around another
 * command. runUsbBench checks the preload, builds the store, optionally runs the same session on
 * the simulated adapter for the model's figures, then runs the actions on a UsbRig and prints
 * memory and timing. usbRunMain validates its options, starts the emulation, forks and execs
 * COMMAND, replugs the adapters on SIGUSR1 while waiting, then takes each device's lock before
 * reading memory and reports COMMAND's exit code.
 */
#include "tools/bench/UsbBench.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>

#include "catalogue/DeviceCatalogue.h"
#include "resources/EmbeddedResources.h"
#include "sim/AdapterNames.h"
#include "sim/usb/EmulationProcess.h"
#include "sim/usb/UsbRig.h"
#include "tools/bench/Bench.h"

namespace halvenmark::bench {

namespace {

using Seconds = std::chrono::duration<double>;

// Counts only the calling thread's processor time; time spent in other threads is left out.
std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The same four action words guiMain looks for.
bool isAction(const std::string& arg) {
    return arg == "find" || arg == "flash" || arg == "abort" || arg == "ok";
}

// Written by the SIGUSR1 handler, then read and cleared in usbRunMain's wait loop; sig_atomic_t is
// the type a handler may set.
volatile std::sig_atomic_t replugAsked = 0;

// Each line of `lines` is printed with the prefix; a trailing newline adds no empty line, and
// empty input prints nothing.
void printPrefixed(const std::string& lines, const std::string& prefix, std::ostream& out) {
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        out << prefix << line << '\n';
    }
}

}  // namespace

// Says nothing when the preload is present.
bool needPreload(std::ostream& err) {
    if (sim::usb::underPreload()) {
        return true;
    }
    err << "halvenmark-bench: the USB emulation needs this process to run under umockdev's "
           "preload library "
        << sim::usb::preloadLibrary() << '\n';
    return false;
}

// usb-run counts only as the first argument; --usb counts anywhere.
bool needsUsbEmulation(const std::vector<std::string>& args) {
    return (!args.empty() && args.front() == "usb-run") ||
           std::find(args.begin(), args.end(), "--usb") != args.end();
}

int runUsbBench(const BenchOptions& options, std::ostream& out, std::ostream& err) {
    if (!needPreload(err)) {
        return kExitUsage;
    }
    // Stays all zero unless --timing asks for the model's figures.
    ModelFigures model{};
    const BenchStore store(options, err);
    if (store.refused()) {
        return kExitUsage;
    }
    // The copy has trace and memory off and no device memory file, and its output goes to a
    // discarded stream, so the simulated run prints nothing and writes no file.
    if (options.timing) {
        // The link model's figures for the same run, from the simulated adapter.
        BenchOptions quiet = options;
        quiet.trace = false;
        quiet.memory = false;
        quiet.rig.deviceMemoryFile.clear();  // the device is the USB run's
        std::ostringstream ignored;
        model = runSimulated(quiet, ignored, ignored);
    }
    BenchView view(out);
    sim::usb::UsbRig rig(options.rig, options.usbFaults, view, store.store(), owedPassesOf(options),
                         owedPassNotesTo(err));
    if (!rig.ready()) {
        err << "halvenmark-bench: the USB emulation did not start: " << rig.error() << '\n';
        return kExitUsage;
    }
    if (options.trace) {
        rig.setTrace(&view);
    }
    // Processor time is measured around the actions alone, not the rig's start-up.
    const std::chrono::nanoseconds cpuBefore = threadCpuTime();
    const std::chrono::nanoseconds wall = runActions(rig, view, options.actions, out);
    const std::chrono::nanoseconds cpu = threadCpuTime() - cpuBefore;
    rig.window().Unload();
    if (options.memory) {
        printMemory(rig.device(), out);
    }
    keepDeviceMemory(options, rig.devices(), err);
    if (options.timing) {
        // The model's host time is replaced by the wall time of the USB run before printing.
        model.host = wall;
        printTiming(model, out);
        const std::int64_t exchanges = rig.framesSent();
        char line[160];
        // in-per-exchange is IN transfers per frame sent, e.g. 300 transfers over 100 frames
        // prints 3.00; with no frames it prints 0.00.
        std::snprintf(
            line, sizeof line, "usb: exchanges=%lld wall=%.3fs cpu=%.3fs in-per-exchange=%.2f\n",
            static_cast<long long>(exchanges), Seconds(wall).count(), Seconds(cpu).count(),
            exchanges > 0 ? static_cast<double>(rig.inTransfers()) / static_cast<double>(exchanges)
                          : 0.0);
        out << line;
    }
    return view.messageCount() > 0 ? kExitMessageShown : kExitNoMessage;
}

int usbRunMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A "--" with at least one word after it is required.
    const auto separator = std::find(args.begin(), args.end(), "--");
    if (separator == args.end() || separator + 1 == args.end()) {
        err << "halvenmark-bench: usage: halvenmark-bench usb-run [OPTIONS] -- COMMAND [ARG...]\n";
        return kExitUsage;
    }
    const std::vector<std::string> optionArgs(args.begin(), separator);
    std::string error;
    const auto options = parseOptions(optionArgs, error);
    if (options) {
        // usb-run rejects action words, --trace, --timing and --usb, and any fault scoped to a
        // button, since it cannot see COMMAND's presses.
        if (std::any_of(optionArgs.begin(), optionArgs.end(), isAction)) {
            error = "usb-run presses no buttons: COMMAND does";
        } else if (options->trace || options->timing || options->usb) {
            error =
                "usb-run prints only the --memory lines: --trace, --timing and --usb belong "
                "to a plain run";
        } else if (std::any_of(
                       options->rig.faults.begin(), options->rig.faults.end(),
                       [](const sim::Fault& f) { return f.scope != sim::FaultScope::Always; })) {
            error =
                "usb-run cannot tell COMMAND's button presses: faults act from the start "
                "(no @find or @flash)";
        }
    }
    if (!options || !error.empty()) {
        err << "halvenmark-bench: " << error << '\n';
        return kExitUsage;
    }
    if (!needPreload(err)) {
        return kExitUsage;
    }

    // The devices are built first, and the emulation is given their sides.
    sim::AttachedDevices devices(options->rig);
    sim::usb::EmulatedUsb usb(options->rig.adapters, options->usbFaults,
                              sim::usb::deviceSides(options->rig, devices));
    if (!usb.ready()) {
        err << "halvenmark-bench: the USB emulation did not start: " << usb.error() << '\n';
        return kExitUsage;
    }

    // The command words are copied into strings of our own so the char pointers from data() are
    // writable and stay valid; argv ends with a null pointer as execvp needs.
    std::vector<std::string> command(separator + 1, args.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Flushing before fork keeps buffered output from being written by both processes.
    out.flush();
    std::cout.flush();
    const pid_t child = ::fork();
    // In the child only: on exec failure _Exit(127) leaves at once, without running the parent's
    // destructors or atexit handlers in the child.
    if (child == 0) {
        if (options->state) {
            // The updater's state folder is where COMMAND finds it: under $XDG_STATE_HOME.
            ::setenv("XDG_STATE_HOME", options->state->c_str(), 1);
        }
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "halvenmark-bench: cannot run %s: %s\n", argv[0],
                     std::strerror(errno));
        std::_Exit(127);
    }
    // SIGUSR1 is the user unplugging every adapter and plugging it in again (after an EEPROM
    // repair, say): each chip starts afresh from its EEPROM.
    struct sigaction replug {};
    // A lambda without captures converts to the plain function pointer sa_handler takes; the flags
    // and mask stay zero.
    replug.sa_handler = [](int) { replugAsked = 1; };
    ::sigaction(SIGUSR1, &replug, nullptr);  // no SA_RESTART: the wait below wakes for it
    int status = 0;
    pid_t waited = -1;
    // A signal makes waitpid fail with EINTR, which runs a requested replug and waits again; when
    // fork failed the loop is skipped.
    while (child > 0 && (waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        if (replugAsked != 0) {
            replugAsked = 0;
            usb.replug();
        }
    }
    if (child < 0 || waited < 0) {
        err << "halvenmark-bench: cannot run " << command.front() << ": " << std::strerror(errno)
            << '\n';
        return kExitUsage;
    }
    // A child killed by a signal reports 128 plus the signal number, e.g. SIGKILL gives 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // COMMAND has ended; the chips still hold each device's lock while they answer a frame.
    std::vector<std::unique_lock<std::mutex>> locks;
    // The locks are held until return, so no frame changes memory while it is printed and kept.
    for (std::size_t place = 0; place < devices.size(); ++place) {
        locks.emplace_back(devices.lock(place));
    }
    if (options->memory) {
        printMemory(devices.device(0), out);
        // The first adapter's memory lines are printed bare; every later one is prefixed with its
        // adapter's name.
        for (std::size_t place = 1; place < options->rig.adapters.size(); ++place) {
            std::ostringstream lines;
            printMemory(devices.device(place), lines);
            printPrefixed(lines.str(), sim::adapterName(options->rig.adapters[place]) + ": ", out);
        }
    }
    keepDeviceMemory(*options, devices, err);
    out << "exit: " << code << '\n';
    return code;
}

}  // namespace halvenmark::bench
