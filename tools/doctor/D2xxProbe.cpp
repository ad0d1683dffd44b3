// The doctor where libusb does not serve it (Windows, or a build without libftdi1): what the
// vendor's D2XX library lists, as the updater's D2XX backend will find it.
#include "link/AdapterSettings.h"
#include "link/D2xxDriver.h"
#include "link/SystemDriver.h"
#include "tools/doctor/UsbProbe.h"

namespace halvenmark::doctor {

namespace {

#ifdef _WIN32
// Appended to the missing-library message; only the Windows build says where the driver comes
// from, other builds add nothing.
constexpr const char* kDriverComesFrom =
    " (Windows Update brings it when the adapter is first plugged in; else FTDI's web site has it)";
#else
constexpr const char* kDriverComesFrom = "";
#endif

}  // namespace

Findings probeSystem() {
    Findings findings;
    SystemFacts& system = findings.system;
    system.d2xxLibrary = D2xxDriver::defaultLibraryName();
    // Present means the library loads now; whether a libftdi backend exists is recorded
    // separately, whatever the answer here.
    system.d2xxPresent = D2xxDriver::load() != nullptr;
    system.libftdiBackend = makeLibftdiDriver() != nullptr;
    // Without the library nothing can be listed, so the report stops at the problem and lists no
    // devices.
    if (!system.d2xxPresent) {
        system.usbProblem = "the vendor's D2XX library " + system.d2xxLibrary +
                            " is not installed: install FTDI's D2XX driver" + kDriverComesFrom;
        return findings;
    }
    std::string why;
    findings.d2xxDevices = listD2xxDevices(system.d2xxLibrary, why);
    system.usbListed = findings.d2xxDevices.has_value();
    // A failed listing keeps its reason; the loop below then walks an empty list and adds no
    // devices.
    if (!system.usbListed) {
        system.usbProblem =
            "the list of devices could not be read from the vendor's D2XX library: " + why;
    }
    int position = 0;
    for (const D2xxListedDevice& listed :
         findings.d2xxDevices.value_or(std::vector<D2xxListedDevice>{})) {
        FtdiDevice device;
        // Ports are 1-based positions in the library's list: the first device listed is "1", the
        // third "3".
        device.port = std::to_string(++position);
        device.vendorId = listed.vendorId;
        device.productId = listed.productId;
        device.product = listed.description;
        device.serial = listed.serial;
        // A device counts as an adapter when its description equals a model's; if several models
        // share that description, the last index wins.
        for (std::size_t model = 0; model < adapter::kModels.size(); ++model) {
            if (device.product == adapter::kModels[model].description)
                device.adapter = model;
        }
        // A device another process holds open is reported busy, any other as one that opens.
        device.access = listed.openElsewhere ? Access::Busy : Access::Opens;
        findings.devices.push_back(device);
    }
    return findings;
}

}  // namespace halvenmark::doctor
