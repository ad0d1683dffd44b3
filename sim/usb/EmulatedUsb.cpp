/*
 * Builds each adapter named in `descriptions` as a USB device on the testbed. For each one it
 * registers a sysfs record, creates an FtdiChip wired to that adapter's serial side and a
 * UsbfsNode that answers libusb's ioctls for the chip, and then attaches the node. The faults that
 * act on a description shape that adapter's EEPROM, descriptors and node behaviour. When a node
 * reports an unplug, the removal runs on a thread of its own, and the destructor joins that thread
 * before it stops the chips and releases the nodes. Construction stops at the first step that
 * fails, so the adapters after it are never built.
 */
#include "sim/usb/EmulatedUsb.h"

#include <algorithm>

#include "link/AdapterSettings.h"
#include "sim/AdapterNames.h"

namespace halvenmark::sim::usb {

namespace {

constexpr const char* kManufacturer = "Halvenmark";
constexpr int kFirstDeviceNumber = 2;  // 1 is the bus's root hub

// Tells whether any fault of this kind acts on the adapter; actsOn decides whether a fault reaches
// this description.
bool has(const std::vector<UsbFault>& faults, UsbFaultKind kind, std::string_view description) {
    return std::any_of(faults.begin(), faults.end(), [&](const UsbFault& fault) {
        return fault.kind == kind && actsOn(fault, description);
    });
}

// Returns the earliest matching fault in list order, so when two unplug-after faults name one
// adapter, the first one's count is used.
const UsbFault* first(const std::vector<UsbFault>& faults, UsbFaultKind kind,
                      std::string_view description) {
    for (const UsbFault& fault : faults) {
        if (fault.kind == kind && actsOn(fault, description))
            return &fault;
    }
    return nullptr;
}

}  // namespace

EmulatedUsb::EmulatedUsb(const std::vector<std::string>& descriptions,
                         const std::vector<UsbFault>& faults, std::vector<DeviceSide> sides) {
    // Reserving up front keeps the vector from reallocating, and so from moving Adapters, while
    // later adapters are added in this loop.
    adapters_.reserve(descriptions.size());
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const std::string& description = descriptions[i];
        const bool serialLink = description == adapter::kModels[2].description;
        const UsbFault* product = first(faults, UsbFaultKind::Product, description);

        Adapter& added = adapters_.emplace_back();
        added.description = description;
        // The adapter's place gives its bus name and device number: the third adapter (i = 2)
        // becomes "1-3" with device number 4.
        added.sysfs.name = "1-" + std::to_string(i + 1);
        added.sysfs.number = kFirstDeviceNumber + static_cast<int>(i);
        added.sysfs.vendorId = kFtdiVendorId;
        added.sysfs.productId = kFt232rProductId;
        added.sysfs.manufacturer = kManufacturer;
        // A product fault changes only the USB product string; `description` still identifies the
        // adapter for fault matching and for find().
        added.sysfs.product = product != nullptr ? product->text : description;
        added.sysfs.serial = adapterSerial(i);
        ChipFaults chipFaults;
        if (const UsbFault* refuses = first(faults, UsbFaultKind::EepromRefuses, description)) {
            chipFaults.eepromRefusesFrom = static_cast<int>(refuses->count);
        }
        chipFaults.badEepromChecksum = has(faults, UsbFaultKind::BadEepromChecksum, description);
        chipFaults.latencyUnread = has(faults, UsbFaultKind::LatencyUnread, description);
        if (has(faults, UsbFaultKind::OtherChip, description)) {
            // The release chosen here also picks the descriptors built on the next line, and the
            // chip keeps it to answer GET_DESCRIPTOR.
            chipFaults.release = kFt2232hRelease;
        }
        added.sysfs.descriptors = ft232rDescriptors(chipFaults.release);
        // If add fails, the adapter stays in adapters_ without a chip or node, which is why the
        // destructor checks for a null chip.
        std::optional<std::string> sysPath = testbed_.add(added.sysfs, error_);
        if (!sysPath) {
            return;
        }
        added.sysPath = std::move(*sysPath);

        // With a single side, that one device stands behind every adapter; otherwise each adapter
        // takes the side at its own place, and at() throws if there are fewer sides than
        // descriptions.
        const DeviceSide& side = sides.at(sides.size() == 1 ? 0 : i);
        SerialSide line;
        line.device = side.device;
        line.faults = side.faults;
        line.lock = side.lock;
        // Only the adapter whose description matches adapter::kModels[2] gets the serial-link baud
        // and an echoing line; every other adapter gets the programmer's baud.
        line.deviceBaud = serialLink ? adapter::kSerialLinkBaud : adapter::kProgrammerBaud;
        line.echoes = serialLink;
        added.chip = std::make_unique<FtdiChip>(
            ChipIdentity{kManufacturer, added.sysfs.product, added.sysfs.serial},
            has(faults, UsbFaultKind::CbusNotIo, description) ? kCbusTxden : kCbusIoMode, line,
            chipFaults);

        NodeBehaviour behaviour;
        behaviour.accessible = !has(faults, UsbFaultKind::NoPermission, description);
        behaviour.claimedElsewhere = has(faults, UsbFaultKind::Busy, description);
        behaviour.kernelDriverBound = has(faults, UsbFaultKind::KernelDriver, description);
        behaviour.claimFails = has(faults, UsbFaultKind::ClaimFails, description);
        if (const UsbFault* unplug = first(faults, UsbFaultKind::UnplugAfter, description)) {
            behaviour.vanishAfterFrames = unplug->count;
        }
        // The unplug callback captures the index rather than a reference, and takeOffTheBus looks
        // the adapter up by that index when it runs.
        added.node = std::make_unique<UsbfsNode>(testbed_.nodeInTestbed(added.sysfs), *added.chip,
                                                 behaviour, [this, i] { takeOffTheBus(i); });
        if (!added.node->ready()) {
            error_ = added.node->error();
            return;
        }
        // Attaching is the last step, so the testbed serves the node only after its chip and
        // behaviour are complete.
        if (!testbed_.attach(UsbTestbed::devicePath(added.sysfs), added.node->handler(), error_)) {
            return;
        }
    }
}

EmulatedUsb::~EmulatedUsb() {
    {
        // Holding removalsMutex_ while joining keeps takeOffTheBus from growing the vector while
        // it is being walked.
        std::lock_guard lock(removalsMutex_);
        for (std::thread& removal : removals_) {
            removal.join();
        }
    }
    // The chips stop answering before the nodes they answer go; the nodes go before the chips
    // they cancel transfers at.
    for (Adapter& adapter : adapters_) {
        if (adapter.chip != nullptr) {  // an emulation that did not start may lack the last one
            adapter.chip->stop();
        }
    }
    for (Adapter& adapter : adapters_) {
        adapter.node.reset();
    }
}

// Only the chips are reset; the testbed entries and the nodes stay as they are.
void EmulatedUsb::replug() {
    for (Adapter& adapter : adapters_) {
        adapter.chip->powerCycle();
    }
}

// When two adapters share a description, the first one plugged in is returned.
EmulatedUsb::Adapter* EmulatedUsb::find(std::string_view description) {
    for (Adapter& adapter : adapters_) {
        if (adapter.description == description)
            return &adapter;
    }
    return nullptr;
}

void EmulatedUsb::takeOffTheBus(std::size_t index) {
    // Not on the thread that unplugged it: that one is inside a URB's submission, and the uevent
    // goes to the program's hotplug monitor, which must not wait for it.
    std::lock_guard lock(removalsMutex_);
    // The removal thread reads adapters_ later; the destructor joins it before any member of this
    // object goes away.
    removals_.emplace_back([this, index] { testbed_.remove(adapters_[index].sysPath); });
}

}  // namespace halvenmark::sim::usb
