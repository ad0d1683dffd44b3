/*
 * Turns a plain run's words into BenchOptions and back again. parseOptions offers each word first
 * to sim::parseRigOption; only words it leaves untaken are matched against the bench's own flags,
 * the valued options and the action names. It then fills in the default actions and loads
 * --device-memory. describe writes the options back as a command line, and owedPassesOf and
 * owedPassNotesTo link the --state folder and the "log:" lines to the updater's owed passes.
 */
#include "tools/bench/BenchOptions.h"

#include <map>

#include "catalogue/Utf8Path.h"
#include "flash/OwedPasses.h"
#include "sim/RigOptionsText.h"

namespace halvenmark::bench {

namespace {

// Action names match exactly and with case, so "Find" is an unknown option.
const std::map<std::string, ButtonIndex> kActions{
    {"find", kFindDeviceButton},
    {"flash", kFlashDeviceButton},
    {"abort", kAbortFlashButton},
    {"ok", kOkButton},
};

}  // namespace

std::optional<BenchOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
    BenchOptions options;
    // This advances `i` past the value, so the loop does not read the value as a word of its own.
    // When the option is the last word, the error reads, for example, "--state needs a value".
    auto needValue = [&](std::size_t& i) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            error = args[i] + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Rig options are tried first, so a word that sim::parseRigOption takes never reaches the
        // bench's own flags.
        const sim::RigOption hardware = sim::parseRigOption(args, i, options.rig, error);
        if (hardware == sim::RigOption::Refused) {
            return std::nullopt;
        }
        if (hardware == sim::RigOption::Taken) {
            continue;
        }
        const std::string& arg = args[i];
        if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--memory") {
            options.memory = true;
        } else if (arg == "--timing") {
            options.timing = true;
        } else if (arg == "--refuse-placeholders") {
            options.refusePlaceholders = true;
        } else if (arg == "--usb") {
            options.usb = true;
        } else if (arg == "--usb-fault") {
            const auto value = needValue(i);
            if (!value)
                return std::nullopt;
            const auto fault = sim::usb::parseUsbFault(*value, error);
            if (!fault)
                return std::nullopt;
            options.usbFaults.push_back(*fault);
        } else if (arg == "--firmware") {
            const auto value = needValue(i);
            if (!value)
                return std::nullopt;
            options.firmware = *value;
        } else if (arg == "--state") {
            const auto value = needValue(i);
            if (!value)
                return std::nullopt;
            options.state = *value;
        } else if (arg == "--screenshots") {
            const auto value = needValue(i);
            if (!value)
                return std::nullopt;
            options.screenshots = *value;
        } else if (const auto action = kActions.find(arg); action != kActions.end()) {
            options.actions.push_back({arg, action->second});
        } else {
            error = "unknown option or action '" + arg + "'";
            return std::nullopt;
        }
    }
    // Only a run that names no action at all gets find then flash.
    if (options.actions.empty()) {
        options.actions = {{"find", kFindDeviceButton}, {"flash", kFlashDeviceButton}};
    }
    // This runs after the loop, so every rig option, whatever its place on the line, is set before
    // the memory is read.
    if (!sim::loadDeviceMemory(options.rig, error)) {
        return std::nullopt;
    }
    return options;
}

// Without --state this gives an empty path, which the header says keeps the owed passes in memory.
std::filesystem::path owedPassesOf(const BenchOptions& options) {
    return options.state ? pathFromUtf8(*options.state) / kOwedPassesFileName
                         : std::filesystem::path();
}

// The callback holds `out` by reference, so the stream must outlive the rig that calls it.
OwedPasses::Notes owedPassNotesTo(std::ostream& out) {
    return [&out](std::string_view text) { out << "log: " << text << '\n'; };
}

// --trace, --memory, --timing, --state and --screenshots are left out; only the rig description,
// the flags and faults shown here, and the actions are written.
std::string describe(const BenchOptions& options) {
    std::string text = sim::describeRig(options.rig);
    if (options.refusePlaceholders) {
        text += " --refuse-placeholders";
    }
    if (options.firmware) {
        text += " --firmware " + *options.firmware;
    }
    if (options.usb) {
        text += " --usb";
    }
    for (const sim::usb::UsbFault& fault : options.usbFaults) {
        text += " --usb-fault " + sim::usb::describeUsbFault(fault);
    }
    for (const Action& action : options.actions) {
        text += " " + action.name;
    }
    return text;
}

}  // namespace halvenmark::bench
