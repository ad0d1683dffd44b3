// ftd2xx.dll as the simulation serves it: the D2XX calls the updater makes, with the vendor's
// exported names, answered by the simulated adapter and device loader. Placed beside the
// unmodified updater, it is the library the program loads (Windows searches the program's own
// folder first), so the product's executable flashes a simulated device under wine.
//
// The hardware comes from the environment variable HALVENMARK_SIM_D2XX, in the bench's words
// (--adapter, --device, --version, --cpu, --rf, --memory-end, --seed, --no-device,
// --fault KIND[=VALUE] acting from the start), and besides:
//   --usb-fault unplug-after=N  every adapter leaves the bus after N more frames written
//   --usb-fault busy            every adapter is listed as open in another program, and opening
//                               it fails as the vendor's driver then answers
//   --real-time                 each call returns when the line would have answered, not at once
//   --report FILE               the device's "written:" and "memory-sha256:" lines, rewritten at
//                               every close of the adapter and when the program ends
// A setting the library cannot take is told on standard error; it then shows no adapter at all.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/D2xxApi.h"
#include "sim/DeviceLoader.h"
#include "sim/FaultPlan.h"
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

// The adapters, the line and the device behind it, for the whole process.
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
        // --device-memory: the device an earlier process left, as the bench keeps it.
        if (!loadDeviceMemory(settings_.rig, error)) {
            std::cerr << "ftd2xx (simulated): " << error << "; the seed's memory is used\n";
        }
        faults_.emplace(settings_.rig.device.seed, settings_.rig.faults);
        device_.emplace(settings_.rig.device, &*faults_);
        adapter_.setCallLogEnabled(false);
        for (const std::string& description : settings_.rig.adapters) {
            adapter_.attach(description);
        }
        adapter_.setLineFaults(&*faults_);
        if (settings_.rig.deviceAttached) {
            adapter_.setPeer(&*device_);
        }
        started_ = std::chrono::steady_clock::now();
    }
    ~SimulatedLibrary() { writeReport(); }

    std::mutex& lock() { return lock_; }
    SimAdapter& adapter() { return adapter_; }
    const std::vector<std::string>& adapters() const { return settings_.rig.adapters; }
    bool busy() const { return settings_.busy; }
    bool unplugged() const {
        return settings_.unplugAfterFrames && adapter_.framesSent() >= *settings_.unplugAfterFrames;
    }

    // Returns when the line would have answered the call just made.
    void pace() const {
        if (settings_.realTime) {
            std::this_thread::sleep_until(started_ + adapter_.now());
        }
    }

    void writeReport() const {
        if (!settings_.report.empty()) {
            std::ofstream out(settings_.report, std::ios::trunc);
            printMemory(*device_, out);
        }
        if (!settings_.rig.deviceMemoryFile.empty()) {
            const std::vector<std::uint8_t>& memory = device_->memory();
            std::ofstream out(settings_.rig.deviceMemoryFile, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(memory.data()),
                      static_cast<std::streamsize>(memory.size()));
        }
    }

  private:
    Settings settings_;
    std::mutex lock_;
    std::optional<FaultPlan> faults_;
    std::optional<DeviceLoader> device_;
    SimAdapter adapter_;
    std::chrono::steady_clock::time_point started_;
};

SimulatedLibrary& library() {
    static SimulatedLibrary instance;
    return instance;
}

// One call into the simulation: an unplugged adapter answers every call but a close with an
// I/O error, as the vendor's driver does once the device has gone.
template <typename Call>
d2xx::Status serve(bool closing, Call call) {
    SimulatedLibrary& simulated = library();
    std::lock_guard guard(simulated.lock());
    if (simulated.unplugged() && !closing) {
        return ft::kIoError;
    }
    const d2xx::Status status = call(simulated.adapter());
    simulated.pace();
    if (closing) {
        simulated.writeReport();
    }
    return status;
}

}  // namespace
}  // namespace halvenmark::sim

using halvenmark::d2xx::Handle;
using halvenmark::d2xx::Status;
using halvenmark::sim::serve;
using halvenmark::sim::SimAdapter;

SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_OpenEx(void* arg, std::uint32_t flags,
                                                            Handle* handle) {
    if (halvenmark::sim::library().busy()) {
        return halvenmark::ft::kDeviceNotOpened;  // another program has it
    }
    return serve(false, [&](SimAdapter& a) {
        return a.OpenEx(static_cast<const char*>(arg), flags, handle);
    });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Close(Handle h) {
    return serve(true, [&](SimAdapter& a) { return a.Close(h); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Read(Handle h, void* b, std::uint32_t n,
                                                          std::uint32_t* r) {
    return serve(false, [&](SimAdapter& a) { return a.Read(h, b, n, r); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Write(Handle h, void* b, std::uint32_t n,
                                                           std::uint32_t* w) {
    return serve(false, [&](SimAdapter& a) { return a.Write(h, b, n, w); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_Purge(Handle h, std::uint32_t mask) {
    return serve(false, [&](SimAdapter& a) { return a.Purge(h, mask); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetBaudRate(Handle h, std::uint32_t baud) {
    return serve(false, [&](SimAdapter& a) { return a.SetBaudRate(h, baud); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetBitMode(Handle h, std::uint8_t mask,
                                                                std::uint8_t mode) {
    return serve(false, [&](SimAdapter& a) { return a.SetBitMode(h, mask, mode); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetFlowControl(Handle h, std::uint16_t flow,
                                                                    std::uint8_t xon,
                                                                    std::uint8_t xoff) {
    return serve(false, [&](SimAdapter& a) { return a.SetFlowControl(h, flow, xon, xoff); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetLatencyTimer(Handle h, std::uint8_t ms) {
    return serve(false, [&](SimAdapter& a) { return a.SetLatencyTimer(h, ms); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetUSBParameters(Handle h, std::uint32_t in,
                                                                      std::uint32_t out) {
    return serve(false, [&](SimAdapter& a) { return a.SetUSBParameters(h, in, out); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetDataCharacteristics(Handle h,
                                                                            std::uint8_t bits,
                                                                            std::uint8_t stop,
                                                                            std::uint8_t parity) {
    return serve(false,
                 [&](SimAdapter& a) { return a.SetDataCharacteristics(h, bits, stop, parity); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetChars(Handle h, std::uint8_t ev,
                                                              std::uint8_t evOn, std::uint8_t er,
                                                              std::uint8_t erOn) {
    return serve(false, [&](SimAdapter& a) { return a.SetChars(h, ev, evOn, er, erOn); });
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_SetTimeouts(Handle h, std::uint32_t readMs,
                                                                 std::uint32_t writeMs) {
    return serve(false, [&](SimAdapter& a) { return a.SetTimeouts(h, readMs, writeMs); });
}

// The listing: every adapter still on the bus, as an FT232R with the serial the emulated chips
// carry; "open" while another program has it (the busy fault).
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL FT_CreateDeviceInfoList(std::uint32_t* count) {
    auto& simulated = halvenmark::sim::library();
    std::lock_guard guard(simulated.lock());
    *count = simulated.unplugged() ? 0 : static_cast<std::uint32_t>(simulated.adapters().size());
    return halvenmark::ft::kOk;
}
SIMULATED_D2XX_EXPORT Status HALVENMARK_D2XX_CALL
FT_GetDeviceInfoList(halvenmark::d2xx::DeviceListNode* nodes, std::uint32_t* count) {
    auto& simulated = halvenmark::sim::library();
    std::lock_guard guard(simulated.lock());
    const auto& adapters = simulated.adapters();
    const std::uint32_t listed =
        simulated.unplugged() ? 0 : static_cast<std::uint32_t>(adapters.size());
    const std::uint32_t room = *count;
    *count = listed;
    for (std::uint32_t i = 0; i < listed && i < room; ++i) {
        nodes[i] = {};
        nodes[i].type = halvenmark::sim::kFt232rType;
        nodes[i].id = halvenmark::sim::kFtdiFt232r;
        nodes[i].locationId = 0x11 + i;
        nodes[i].flags = simulated.busy() ? halvenmark::d2xx::kDeviceOpened : 0;
        std::snprintf(nodes[i].serialNumber, sizeof nodes[i].serialNumber, "HM%06u", i + 1);
        std::strncpy(nodes[i].description, adapters[i].c_str(), sizeof nodes[i].description - 1);
    }
    return halvenmark::ft::kOk;
}
