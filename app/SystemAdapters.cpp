/*
 * Lists the FTDI adapters that the connection doctor finds on this machine and opens one of them.
 * attached() probes the system once, diagnoses what it found, and turns each device with a known
 * adapter model into an AttachedAdapter with the backend name and the first problem that blocks
 * it. driverFor() wraps a new system driver in OwnDriver, so only the chosen adapter is opened.
 */
#include "app/SystemAdapters.h"

#include <algorithm>

#include "doctor/Diagnosis.h"
#include "doctor/UsbProbe.h"
#include "link/OneAdapterDriver.h"
#include "link/SystemDriver.h"

namespace halvenmark {

namespace {

// The program's driver, opening one adapter alone.
class OwnDriver : public OneAdapterDriver {
  public:
    // The base gets a reference to the system driver before system_ takes ownership of it. The
    // move changes only the owner, so the reference stays good as long as OwnDriver lives.
    OwnDriver(std::unique_ptr<FtDriver> system, const AttachedAdapter& adapter)
        : OneAdapterDriver(*system, adapter.description(), adapter.serial),
          system_(std::move(system)) {}

  private:
    std::unique_ptr<FtDriver> system_;
};

}  // namespace

std::vector<AttachedAdapter> SystemAdapters::attached() {
    const doctor::Findings findings = doctor::probeSystem();
    const doctor::Diagnosis diagnosis = doctor::diagnose(findings);
    const std::string backend =
        findings.system.d2xxPresent ? "FTDI's D2XX library" : std::string("libftdi1");
    // The first matching problem in the diagnosis's order wins: one that blocks every adapter, or
    // one that blocks this model alone. An empty string means nothing stops the adapter.
    const auto causeOf = [&diagnosis](std::size_t model) -> std::string {
        for (const doctor::Problem& problem : diagnosis.problems) {
            if (problem.blocks == doctor::Blocks::EveryAdapter ||
                (problem.blocks == doctor::Blocks::OneAdapter && problem.adapter == model)) {
                return problem.cause;
            }
        }
        return "";
    };
    // Every FTDI device the look found: through libusb and sysfs on Linux, through the listing of
    // FTDI's library elsewhere.
    std::vector<AttachedAdapter> attached;
    for (const doctor::FtdiDevice& device : findings.devices) {
        // A device the probe could not match to an adapter model is left out of the list.
        if (!device.adapter) {
            continue;
        }
        AttachedAdapter adapter;
        adapter.model = *device.adapter;
        adapter.serial = device.serial;
        adapter.backend = backend;
        adapter.cause = causeOf(adapter.model);
        // An adapter opens only when the probe could open it and no problem names it, so any cause
        // makes it not open.
        adapter.opens = device.access == doctor::Access::Opens && adapter.cause.empty();
        attached.push_back(adapter);
    }
    // A stable sort keeps the probe's order among adapters of one model: two of a kind with
    // serials A then B stay A then B.
    std::stable_sort(
        attached.begin(), attached.end(),
        [](const AttachedAdapter& a, const AttachedAdapter& b) { return a.model < b.model; });
    return attached;
}

std::unique_ptr<FtDriver> SystemAdapters::driverFor(const AttachedAdapter& adapter) {
    return std::make_unique<OwnDriver>(makeSystemDriver(), adapter);
}

}  // namespace halvenmark
