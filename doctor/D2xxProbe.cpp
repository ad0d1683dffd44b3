// The doctor where libusb does not serve it (Windows, or a build without libftdi1): what the
// vendor's D2XX library lists, and whether each adapter opens through it as the updater opens it.
#include <memory>

#include "doctor/UsbProbe.h"
#include "link/AdapterSettings.h"
#include "link/D2xxDriver.h"
#include "link/SystemDriver.h"

namespace halvenmark::doctor {

namespace {

#ifdef _WIN32
// Appended after each piece of install advice; empty off Windows, so the message there ends at the
// advice itself.
constexpr const char* kDriverComesFrom =
    " (Windows Update brings it when the adapter is first plugged in; else FTDI's web site has it)";
// Chosen by the build's pointer width: a build with 8-byte pointers asks for the 64-bit driver,
// any other for the 32-bit one.
constexpr const char* kCurrentDriver =
    sizeof(void*) == 8 ? "install FTDI's current D2XX driver for 64-bit Windows"
                       : "install FTDI's current D2XX driver for 32-bit Windows";
#else
constexpr const char* kDriverComesFrom = "";
constexpr const char* kCurrentDriver = "install FTDI's current D2XX library for this system";
#endif

// Opens the adapters of each kind by description, as the updater does, and closes them again: the
// first device listed with a description is the one the library opens.
void tryOpening(FtDriver& driver, std::vector<FtdiDevice>& devices) {
    // Only the first device of each model is tried (the break below), since opening by description
    // reaches only that one; later devices of the same model keep the access probeSystem gave
    // them.
    for (std::size_t model = 0; model < adapter::kModels.size(); ++model) {
        for (FtdiDevice& device : devices) {
            if (device.adapter != model) {
                continue;
            }
            const std::string description(adapter::kModels[model].description);
            FtHandle handle = nullptr;
            const FtStatus status =
                driver.OpenEx(description.c_str(), ft::kOpenByDescription, &handle);
            if (status == ft::kOk) {
                driver.Close(handle);
                device.access = Access::Opens;
            } else if (device.access != Access::Busy) {
                device.access = Access::Failed;
                device.accessDetail =
                    "the D2XX library answers its opening with status " + std::to_string(status);
            }
            break;
        }
    }
}

}  // namespace

Findings probeSystem() {
    Findings findings;
    SystemFacts& system = findings.system;
    system.d2xxLibrary = D2xxDriver::defaultLibraryName();
    std::string whyNot;
    // A null driver with `whyNot` empty is taken below as a library not installed; with `whyNot`
    // set, as one present but unusable.
    const std::unique_ptr<D2xxDriver> driver = D2xxDriver::load(system.d2xxLibrary, &whyNot);
    system.d2xxPresent = driver != nullptr;
    system.d2xxProblem = whyNot;
    // Only whether a libftdi driver can be made is recorded; the driver itself is dropped at once.
    system.libftdiBackend = makeLibftdiDriver() != nullptr;
    if (!system.d2xxPresent) {
        system.usbProblem =
            whyNot.empty()
                ? "the vendor's D2XX library " + system.d2xxLibrary +
                      " is not installed: install FTDI's D2XX driver" + kDriverComesFrom
                : "the vendor's D2XX library " + system.d2xxLibrary + " cannot be used, " + whyNot +
                      ": " + kCurrentDriver + kDriverComesFrom;
        // Without the library there is nothing to list or open.
        return findings;
    }
    std::string why;
    findings.d2xxDevices = listD2xxDevices(system.d2xxLibrary, why);
    system.usbListed = findings.d2xxDevices.has_value();
    if (!system.usbListed) {
        system.usbProblem =
            "the list of devices could not be read from the vendor's D2XX library: " + why;
    }
    // The port is the device's 1-based place in the library's list: the third device listed gets
    // "3".
    int position = 0;
    // When the list could not be read, this loops over nothing, so no devices are recorded and
    // tryOpening has none to open.
    for (const D2xxListedDevice& listed :
         findings.d2xxDevices.value_or(std::vector<D2xxListedDevice>{})) {
        FtdiDevice device;
        device.port = std::to_string(++position);
        device.vendorId = listed.vendorId;
        device.productId = listed.productId;
        device.product = listed.description;
        device.serial = listed.serial;
        // No break: if two models shared a description, the last one matching would win.
        for (std::size_t model = 0; model < adapter::kModels.size(); ++model) {
            if (device.product == adapter::kModels[model].description)
                device.adapter = model;
        }
        // Failed until tryOpening finds it opens.
        device.access = listed.openElsewhere ? Access::Busy : Access::Failed;
        findings.devices.push_back(device);
    }
    tryOpening(*driver, findings.devices);
    return findings;
}

}  // namespace halvenmark::doctor
