#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/DeviceLoader.h"
#include "sim/FaultPlan.h"

namespace halvenmark::sim {

constexpr const char* kProgrammerDescription = "Halvenmark Device Programmer";
constexpr const char* kTelemetryDescription = "Halvenmark Telemetry Station";
constexpr const char* kSerialLinkDescription = "Halvenmark Serial Link";

struct RigOptions {
    std::vector<std::string> adapters{kProgrammerDescription};
    DeviceConfig device;
    bool deviceAttached = true;
    std::vector<Fault> faults;
    // The device's memory: read from this file when it exists, written back when the run ends.
    std::string deviceMemoryFile;
    // The memories of the further adapters' devices, from FILE.2, FILE.3, ... (none: the seed's).
    std::vector<std::optional<std::vector<std::uint8_t>>> furtherMemories;
};

}  // namespace halvenmark::sim
