#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvenmark::sim {

// The bench's short names of the three adapters (programmer, telemetry, serial-link) and their
// USB descriptions; an unknown name or description gives an empty text.
std::string adapterDescription(std::string_view name);
std::string adapterName(std::string_view description);

// The serial number of the simulated or emulated adapter at `place` in the bench's list of
// adapters: HM000001 for the first, HM000002 for the second, ...
std::string adapterSerial(std::size_t place);

}  // namespace halvenmark::sim
