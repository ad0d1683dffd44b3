#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/AttachedDevices.h"
#include "sim/DeviceLoader.h"
#include "sim/SimulatedRig.h"

// The simulated hardware as command-line words (--adapter, --device, --fault, ...): what the
// bench takes and what the simulated D2XX library reads from its environment variable.
namespace halvenmark::sim {

enum class RigOption { Taken, NotOurs, Refused };

// Reads the option at args[i] (and its value, moving `i` past it) into `rig`. NotOurs when
// args[i] is no hardware option; Refused with the reason in `error`.
RigOption parseRigOption(const std::vector<std::string>& args, std::size_t& i, RigOptions& rig,
                         std::string& error);

// The words that give `rig` back.
std::string describeRig(const RigOptions& rig);

// Splits a line of words at spaces (no quoting: no hardware option's value holds a space).
std::vector<std::string> splitWords(const std::string& line);

// "written: 0xFIRST-0xLAST" for each run of addresses written, then "memory-sha256: HEX".
void printMemory(const DeviceLoader& device, std::ostream& out);

// --device-memory FILE: the device's memory read from FILE when it exists (it must be a memory
// of the device's size), before the run, and those of further adapters' devices from FILE.2,
// FILE.3, ...; false with the reason in `error`.
bool loadDeviceMemory(RigOptions& rig, std::string& error);
// ... and written back to them when the run ends.
bool saveDeviceMemory(const RigOptions& rig, const AttachedDevices& devices, std::string& error);
// ... the one device of the adapter at `place` alone.
bool saveDeviceMemoryAt(const RigOptions& rig, const AttachedDevices& devices, std::size_t place,
                        std::string& error);
// Where the device of the adapter at `place` is kept: FILE, FILE.2, FILE.3, ... (empty: nowhere).
std::string deviceMemoryFileOf(const RigOptions& rig, std::size_t place);

}  // namespace halvenmark::sim
