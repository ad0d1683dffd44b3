#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "link/FtDriver.h"

namespace halvenmark {

// One adapter of the product family attached to this machine.
struct AttachedAdapter {
    std::size_t model = 0;  // which of the three, in the updater's order (adapter::kModels)
    std::string serial;
    std::string backend;  // what serves it ("libftdi1", "FTDI's D2XX library")
    bool opens = true;
    std::string cause;  // why it does not open, in one line

    std::string description() const;
    std::string kindName() const;  // programmer, telemetry, serial-link
};

// The adapters of the machine and a driver for each, for the command line: the real ones, or
// the simulated ones in the tests.
class AdapterAccess {
  public:
    virtual ~AdapterAccess() = default;
    // Every adapter of the family attached, in the updater's order of preference.
    virtual std::vector<AttachedAdapter> attached() = 0;
    // A driver of its own for one adapter's worker; it opens that adapter alone.
    virtual std::unique_ptr<FtDriver> driverFor(const AttachedAdapter& adapter) = 0;
};

}  // namespace halvenmark
