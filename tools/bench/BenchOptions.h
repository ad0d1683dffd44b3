#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/View.h"
#include "sim/SimulatedRig.h"
#include "sim/usb/UsbFaults.h"

namespace halvenmark::bench {

// A press of a main-window button, by the bench's name for it.
struct Action {
    std::string name;  // find, flash, abort, ok
    ButtonIndex button;
};

struct BenchOptions {
    sim::RigOptions rig;
    std::vector<Action> actions;
    bool trace = false;
    bool memory = false;
    bool timing = false;
    bool usb = false;                 // through libftdi1 and libusb to emulated adapters
    bool refusePlaceholders = false;  // as the product executable: no placeholder reaches a device
    std::optional<std::string> firmware;  // a firmware pack laid over the built-in store
    // The updater's state folder (what it remembers between runs); none: a fresh one, in memory.
    std::optional<std::string> state;
    std::vector<sim::usb::UsbFault> usbFaults;
    std::string screenshots;  // gui only
};

// Parses the options and actions of a plain run (everything after the program name, without
// the word "gui"), and reads the device's memory of --device-memory. nullopt with the reason in
// `error` on a usage error.
std::optional<BenchOptions> parseOptions(const std::vector<std::string>& args, std::string& error);

// The options that reproduce a run as a plain bench command line.
std::string describe(const BenchOptions& options);

// Where the run's updater keeps what a failed flash left for the next (empty: in memory).
std::filesystem::path owedPassesOf(const BenchOptions& options);
// What the updater's session log would say of those, printed as "log:" lines (to standard error:
// standard output holds the lines other programs read).
OwedPasses::Notes owedPassNotesTo(std::ostream& out);

}  // namespace halvenmark::bench
