#pragma once

#include <filesystem>
#include <istream>
#include <ostream>

#include "app/AdapterAccess.h"
#include "app/AdapterJob.h"
#include "app/UpdaterCommandLine.h"
#include "catalogue/ResourceStore.h"

namespace halvenmark {

// What a command on the command line works with.
struct CommandLineSetup {
    AdapterAccess& adapters;
    const ResourceStore& store;  // the firmware in use, that never hands out a placeholder
    JobPlaces places;
    std::filesystem::path locks;  // where each adapter's lock lives (empty: none)
    bool terminal = false;        // standard input and output are a terminal: flash may ask
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// "adapters": every adapter attached, one line each (or one JSON object). The exit code.
int listAdapters(const UpdaterCommand& command, CommandLineSetup& setup);

// "identify", "verify", "flash" on the adapter named, the first, or every one at once (a worker
// each). The exit code: 0 all done, 1 a device failed or differs, 2 refused without --yes, 3 no
// adapter (or not the one named), 4 no firmware for the device.
int runDeviceCommand(const UpdaterCommand& command, CommandLineSetup& setup);

}  // namespace halvenmark
