// ftd2xx.dll as the simulation serves it: the D2XX calls the updater makes, with the vendor's
// exported names, answered by the simulated adapters and device loaders. Placed beside the
// unmodified updater, it is the library the program loads (Windows searches the program's own
// folder first), so the product's executable flashes simulated devices under wine.
//
// The hardware comes from the environment variable HALVENMARK_SIM_D2XX, in the bench's words
// (--adapter, --device, --version, --cpu, --rf, --memory-end, --seed, --device-memory, --no-device,
// --fault KIND[=VALUE] acting from the start), and besides:
//   --usb-fault unplug-after=N  every adapter leaves the bus after N more frames written through
//                               it (counted for each adapter); the listing then leaves out only
//                               the adapters that have left, the others keep their serials
//   --usb-fault busy            every adapter is listed as open in another program, and opening
//                               it fails as the vendor's driver then answers
//   --real-time                 each call returns when its adapter's line would have answered,
//                               not at once (each adapter keeps its own clock)
//   --report FILE               the first adapter's device's "written:" and "memory-sha256:"
//                               lines, rewritten at every close of that adapter and when the
//                               program ends
// Each adapter in --adapter is a device of its own, listed as an FT232R with the serial HM000001,
// HM000002, ... of its place; the devices are seeded and kept in their --device-memory files as
// the bench does it, each written back at every close of its adapter and when the program ends.
// An open by serial number opens the adapter of that serial; one by description the first of
// that description not open yet. Two adapters open at once are served side by side.
// A setting the library cannot take is told on standard error; it then shows no adapter at all.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/D2xxApi.h"
#include "sim/AdapterNames.h"
#include "sim/AttachedDevices.h"
#include "sim/DeviceLoader.h"
#include "sim/RigOptionsText.h"
#include "sim/SimAdapter.h"
#include "sim/usb/UsbFaults.h"

#ifdef _WIN32
#define SIMULATED_D2XX_EXPORT extern "C" __declspec(dllexport)
#else
#define SIMULATED_D2XX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace halvenmark::sim {
namespace {

using d2xx::Handle;

constexpr char kSettingsVariable[] = "HALVENMARK_SIM_D2XX";
constexpr std::uint32_t kFtdiFt232r = 0x04036001;  // vendor id << 16 | product id
constexpr int kFt232rType = 5;

struct Settings {
    RigOptions rig;
    std::optional<std::int64_t> unplugAfterFrames;
    bool busy = false;
    bool realTime = false;
    std::string report;
};

std::optional<Settings> readSettings(const char* text, std::string& error) {
    Settings settings;
    const std::vector<std::string> words = splitWords(text != nullptr ? text : "");
    for (std::size_t i = 0; i < words.size(); ++i) {
        const RigOption option = parseRigOption(words, i, settings.rig, error);
        if (option == RigOption::Refused) {
            return std::nullopt;
        }
        if (option == RigOption::Taken) {
            continue;
        }
        const std::string& word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == "--real-time") {
            settings.realTime = true;
        } else if (word == "--report" && hasValue) {
            settings.report = words[++i];
        } else if (word == "--usb-fault" && hasValue) {
            const auto fault = usb::parseUsbFault(words[++i], error);
            if (!fault) {
                return std::nullopt;
            }
            if (fault->kind == usb::UsbFaultKind::UnplugAfter) {
                settings.unplugAfterFrames = fault->count;
            } else if (fault->kind == usb::UsbFaultKind::Busy) {
                settings.busy = true;
            } else {
                error =
                    "of the USB faults only unplug-after=N and busy happen to a D2XX adapter here";
                return std::nullopt;
            }
        } else {
            error = "unknown setting '" + word + "'";
            return std::nullopt;
        }
    }
    for (const Fault& fault : settings.rig.faults) {
        if (fault.scope != FaultScope::Always) {
            error =
                "a fault acts from the start here (no @find or @flash): the library cannot "
                "tell the window's button presses";
            return std::nullopt;
        }
    }
    return settings;
}

// An adapter on the bus, its line and, behind it, its own device (AttachedDevices' at the same
// place), each served apart so that two open adapters run side by side.
struct BusAdapter {
    SimAdapter adapter;
    std::string description;
    std::string serial;
};

// The adapters, their lines and the devices behind them, for the whole process. The listing and
// opening take the library's lock, then an adapter's; every other call takes its adapter's alone.
class SimulatedLibrary {
  public:
    SimulatedLibrary() {
        std::string error;
        const auto settings = readSettings(std::getenv(kSettingsVariable), error);
        if (!settings) {
            std::cerr << "ftd2xx (simulated): " << kSettingsVariable << ": " << error
                      << "; no adapter is shown\n";
            settings_.rig.adapters.clear();
        } else {
            settings_ = *settings;
        }
        // --device-memory: the devices an earlier process left, as the bench keeps them.
        if (!loadDeviceMemory(settings_.rig, error)) {
            std::cerr << "ftd2xx (simulated): " << error << "; the seeds' memories are used\n";
        }
        devices_.emplace(settings_.rig);
        for (std::size_t place = 0; place < settings_.rig.adapters.size(); ++place) {
            auto& attached = adapters_.emplace_back(std::make_unique<BusAdapter>());
            attached->description = settings_.rig.adapters[place];
            attached->serial = adapterSerial(place);
            attached->adapter.setCallLogEnabled(false);
            attached->adapter.attach(attached->description, attached->serial);
            attached->adapter.setLineFaults(&devices_->faults(place));
            if (settings_.rig.deviceAttached) {
                attached->adapter.setPeer(&devices_->device(place));
            }
        }
        started_ = std::chrono::steady_clock::now();
    }
    ~SimulatedLibrary() {
        for (std::size_t place = 0; place < devices_->size(); ++place) {
            writeBack(place);
        }
    }

    std::mutex& lock() { return lock_; }
    std::mutex& lock(std::size_t place) { return devices_->lock(place); }
    std::size_t count() const { return adapters_.size(); }
    const BusAdapter& attached(std::size_t place) const { return *adapters_[place]; }
    SimAdapter& adapter(std::size_t place) { return adapters_[place]->adapter; }
    bool busy() const { return settings_.busy; }

    // The place of the adapter a handle was given for; none for a handle of no adapter here.
    std::optional<std::size_t> placeOf(Handle handle) const {
        for (std::size_t place = 0; place < adapters_.size(); ++place) {
            if (static_cast<Handle>(&adapters_[place]->adapter) == handle) {
                return place;
            }
        }
        return std::nullopt;
    }

    // Whether the adapter has left the bus; under its lock.
    bool unplugged(std::size_t place) const {
        return settings_.unplugAfterFrames &&
               adapters_[place]->adapter.framesSent() >= *settings_.unplugAfterFrames;
    }

    // Returns when the adapter's line would have answered the call just made; under its lock.
    void pace(std::size_t place) const {
        if (settings_.realTime) {
            std::this_thread::sleep_until(started_ + adapters_[place]->adapter.now());
        }
    }

    // The device's memory into its file, and the first device's into the report; under the
    // adapter's lock, or when no call runs any more.
    void writeBack(std::size_t place) const {
        const DeviceLoader& device = devices_->device(place);
        if (place == 0 && !settings_.report.empty()) {
            std::ofstream out(settings_.report, std::ios::trunc);
            printMemory(device, out);
        }
        std::string error;
        if (!saveDeviceMemoryAt(settings_.rig, *devices_, place, error)) {
            std::cerr << "ftd2xx (simulated): " << error << '\n';
        }
    }

  private:
    Settings settings_;
    std::mutex lock_;
    std::optional<AttachedDevices> devices_;
    std::vector<std::unique_ptr<BusAdapter>> adapters_;
    std::chrono::steady_clock::time_point started_;
};

SimulatedLibrary& library() {
    static SimulatedLibrary instance;
    return instance;
}

// One call into the simulation, on the adapter the handle is of: an unplugged adapter answers
// every call but a close with an I/O error, as the vendor's driver does once the device has gone.
template <typename Call>
d2xx::Status serve(Handle handle, bool closing, Call call) {
    SimulatedLibrary& simulated = library();
    const std::optional<std::size_t> place = simulated.placeOf(handle);
    if (!place) {
        return ft::kInvalidHandle;
    }
    std::lock_guard guard(simulated.lock(*place));
    if (simulated.unplugged(*place) && !closing) {
        return ft::kIoError;
    }
    const d2xx::Status status = call(simulated.adapter(*place));
    simulated.pace(*place);
    if (closing) {
        simulated.writeBack(*place);
    }
    return status;
}

// The adapter an open asks for, under the library's lock: by serial number the one of that
// serial; by description the first of that description not open yet, one still on the bus
// before one that has left it. None when no adapter answers to it.
std::optional<std::size_t> adapterToOpen(const std::string& wanted, std::uint32_t flags) {
    SimulatedLibrary& simulated = library();
    std::optional<std::size_t> gone;
    for (std::size_t place = 0; place < simulated.count(); ++place) {
        const BusAdapter& attached = simulated.attached(place);
        if (flags == ft::kOpenBySerialNumber && attached.serial == wanted) {
            return place;
        }
        if (flags != ft::kOpenByDescription || attached.description != wanted) {
            continue;
        }
        std::lock_guard guard(simulated.lock(place));
        if (attached.adapter.isOpen()) {
            continue;
        }
        if (!simulated.unplugged(place)) {
            return place;
        }
        if (!gone) {
            gone = place;
        }
    }
    return gone;
}

// FT_OpenEx: the library's lock keeps two opens from taking one adapter.
d2xx::Status openAdapter(const char* arg, std::uint32_t flags, Handle* handle) {
    SimulatedLibrary& simulated = library();
    if (simulated.busy()) {
        return ft::kDeviceNotOpened;  // another program has it
    }
    const std::string wanted = arg != nullptr ? arg : "";
    std::lock_guard libraryGuard(simulated.lock());
    const std::optional<std::size_t> place = adapterToOpen(wanted, flags);
    if (!place) {
        return ft::kDeviceNotFound;
    }
    std::lock_guard guard(simulated.lock(*place));
    if (simulated.unplugged(*place)) {
        return ft::kIoError;
    }
    const d2xx::Status status = simulated.adapter(*place).OpenEx(wanted.c_str(), flags, handle);
    simulated.pace(*place);
    return status;
}

// What FT_GetDeviceInfo and the listing say of an adapter: an FT232R with its serial and
// description; each of the four may be left out.
void describeAdapter(const std::string& serial, const std::string& description, std::uint32_t* type,
                     std::uint32_t* id, char* serialNumber, char* descriptionText) {
    if (type != nullptr) {
        *type = kFt232rType;
    }
    if (id != nullptr) {
        *id = kFtdiFt232r;
    }
    if (serialNumber != nullptr) {
        std::snprintf(serialNumber, 16, "%s", serial.c_str());
    }
    if (descriptionText != nullptr) {
        std::snprintf(descriptionText, 64, "%s", description.c_str());
    }
}

// The listing: every adapter still on the bus, in the rig's order and with its own serial (an
// adapter that has left it is left out, the others keep theirs); "open" while another program
// has it (the busy fault). Fills up to `room` nodes and returns how many adapters there are.
std::size_t listAdapters(d2xx::DeviceListNode* nodes, std::size_t room) {
    SimulatedLibrary& simulated = library();
    std::lock_guard libraryGuard(simulated.lock());
    std::size_t listed = 0;
    for (std::size_t place = 0; place < simulated.count(); ++place) {
        {
            std::lock_guard guard(simulated.lock(place));
            if (simulated.unplugged(place)) {
                continue;
            }
        }
        if (listed < room) {
            d2xx::DeviceListNode& node = nodes[listed];
            node = {};
            const BusAdapter& attached = simulated.attached(place);
            describeAdapter(attached.serial, attached.description, &node.type, &node.id,
                            node.serialNumber, node.description);
            node.locationId = static_cast<std::uint32_t>(0x11 + place);
            node.flags = simulated.busy() ? d2xx::kDeviceOpened : 0;
        }
        ++listed;
    }
    return listed;
}

}  // namespace
}  // namespace halvenmark::sim

using halvenmark::d2xx::Handle;
using halvenmark::d2xx::Status;
using halvenmark::sim::serve;
using halvenmark::sim::SimAdapter;

SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_OpenEx(void* arg, std::uint32_t flags,
                                                            Handle* handle) {
    return halvenmark::sim::openAdapter(static_cast<const char*>(arg), flags, handle);
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Close(Handle h) {
    return serve(h, true, [&](SimAdapter& a) { return a.Close(h); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Read(Handle h, void* b, std::uint32_t n,
                                                          std::uint32_t* r) {
    return serve(h, false, [&](SimAdapter& a) { return a.Read(h, b, n, r); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Write(Handle h, void* b, std::uint32_t n,
                                                           std::uint32_t* w) {
    return serve(h, false, [&](SimAdapter& a) { return a.Write(h, b, n, w); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Purge(Handle h, std::uint32_t mask) {
    return serve(h, false, [&](SimAdapter& a) { return a.Purge(h, mask); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetBaudRate(Handle h, std::uint32_t baud) {
    return serve(h, false, [&](SimAdapter& a) { return a.SetBaudRate(h, baud); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetBitMode(Handle h, std::uint8_t mask,
                                                                std::uint8_t mode) {
    return serve(h, false, [&](SimAdapter& a) { return a.SetBitMode(h, mask, mode); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetFlowControl(Handle h, std::uint16_t flow,
                                                                    std::uint8_t xon,
                                                                    std::uint8_t xoff) {
    return serve(h, false, [&](SimAdapter& a) { return a.SetFlowControl(h, flow, xon, xoff); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetLatencyTimer(Handle h, std::uint8_t ms) {
    return serve(h, false, [&](SimAdapter& a) { return a.SetLatencyTimer(h, ms); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetUSBParameters(Handle h, std::uint32_t in,
                                                                      std::uint32_t out) {
    return serve(h, false, [&](SimAdapter& a) { return a.SetUSBParameters(h, in, out); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetDataCharacteristics(Handle h,
                                                                            std::uint8_t bits,
                                                                            std::uint8_t stop,
                                                                            std::uint8_t parity) {
    return serve(h, false,
                 [&](SimAdapter& a) { return a.SetDataCharacteristics(h, bits, stop, parity); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetChars(Handle h, std::uint8_t ev,
                                                              std::uint8_t evOn, std::uint8_t er,
                                                              std::uint8_t erOn) {
    return serve(h, false, [&](SimAdapter& a) { return a.SetChars(h, ev, evOn, er, erOn); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetTimeouts(Handle h, std::uint32_t readMs,
                                                                 std::uint32_t writeMs) {
    return serve(h, false, [&](SimAdapter& a) { return a.SetTimeouts(h, readMs, writeMs); });
}

SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_GetDeviceInfo(Handle h, std::uint32_t* type,
                                                                   std::uint32_t* id,
                                                                   char* serialNumber,
                                                                   char* description,
                                                                   void* /*reserved*/) {
    return serve(h, false, [&](SimAdapter& a) {
        if (!a.isOpen()) {
            return halvenmark::ft::kInvalidHandle;
        }
        halvenmark::sim::describeAdapter(a.serialOf(h), a.openedDescription(), type, id,
                                         serialNumber, description);
        return halvenmark::ft::kOk;
    });
}

SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_CreateDeviceInfoList(std::uint32_t* count) {
    *count = static_cast<std::uint32_t>(halvenmark::sim::listAdapters(nullptr, 0));
    return halvenmark::ft::kOk;
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL
FT_GetDeviceInfoList(halvenmark::d2xx::DeviceListNode* nodes, std::uint32_t* count) {
    *count = static_cast<std::uint32_t>(halvenmark::sim::listAdapters(nodes, *count));
    return halvenmark::ft::kOk;
}
