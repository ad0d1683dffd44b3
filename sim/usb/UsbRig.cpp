/*
 * Builds the updater's own program (window, operations, session and link module) on a tracing
 * wrapper around the libftdi driver, talking to emulated USB adapters whose serial lines lead to
 * the attached devices. Members are built in declaration order: devices_ first so deviceSides can
 * point into it, then the emulation that uses those sides, then the drivers and program objects,
 * each taking references to ones made before it. A press opens each device's fault scope around
 * the button click. The counters add up what every adapter's chip has seen.
 */
#include "sim/usb/UsbRig.h"

#include "link/SystemDriver.h"

namespace halvenmark::sim::usb {

// The sides hold pointers into `devices`, so it must outlive their use; without deviceAttached the
// device pointer is null while faults and lock are still given.
std::vector<DeviceSide> deviceSides(const RigOptions& options, AttachedDevices& devices) {
    std::vector<DeviceSide> sides;
    for (std::size_t place = 0; place < devices.size(); ++place) {
        sides.push_back({options.deviceAttached ? &devices.device(place) : nullptr,
                         &devices.faults(place), &devices.lock(place)});
    }
    return sides;
}

UsbRig::UsbRig(const RigOptions& options, const std::vector<UsbFault>& usbFaults, View& view,
               const ResourceStore& store, const std::filesystem::path& owedPasses,
               OwedPasses::Notes notes)
    : devices_(options),
      usb_(options.adapters, usbFaults, deviceSides(options, devices_)),
      error_(usb_.error()),
      libftdi_(makeLibftdiDriver()),  // the emulation is built only with libftdi1
      owed_(owedPasses, std::move(notes)) {
    // The link module talks through the tracing driver, not libftdi directly, so an observer set
    // by setTrace sees every transfer the program makes.
    tracing_ = std::make_unique<TracingDriver>(*libftdi_);
    link_ = std::make_unique<HMUModule>(state_, *tracing_);
    session_ = std::make_unique<Session>(Session{{state_, *link_, view}, store});
    operations_ = std::make_unique<UpdaterOperations>(*session_, owed_);
    window_ = std::make_unique<FrmStart>(state_, *link_, view, *operations_);
}

UsbRig::~UsbRig() {
    // The program closes the adapter before the emulation goes.
    window_->Unload();
}

FrmStart::LoadResult UsbRig::start() {
    return window_->Load({});
}

// Each device's lock is held only while its faults change, never across the click, since the
// chips' threads take the same locks while the program runs.
void UsbRig::press(ButtonIndex button) {
    for (std::size_t place = 0; place < devices_.size(); ++place) {
        std::lock_guard lock(devices_.lock(place));
        devices_.faults(place).beginPress(faultScopeOf(button));
    }
    window_->ButtonClick(static_cast<std::int16_t>(button));
    for (std::size_t place = 0; place < devices_.size(); ++place) {
        std::lock_guard lock(devices_.lock(place));
        devices_.faults(place).endPress();
    }
}

// With no adapter chosen the first device is given; otherwise the one placed behind the adapter
// named by the program's state.
DeviceLoader& UsbRig::device() {
    return devices_.device(
        state_.AdapterKind == kNoAdapter ? 0 : devices_.placeOf(state_.AdapterDescription.c_str()));
}

std::int64_t UsbRig::framesSent() {
    std::int64_t frames = 0;
    for (EmulatedUsb::Adapter& adapter : usb_.adapters()) {
        frames += adapter.chip->framesSent();
    }
    return frames;
}

std::int64_t UsbRig::inTransfers() {
    std::int64_t transfers = 0;
    for (EmulatedUsb::Adapter& adapter : usb_.adapters()) {
        transfers += adapter.chip->inTransfers();
    }
    return transfers;
}

}  // namespace halvenmark::sim::usb
