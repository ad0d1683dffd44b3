/*
 * Wraps a umockdev testbed: creating it records its root folder, and adding a USB device gives it
 * the sysfs text attributes, udev properties and binary descriptors that libusb and libudev read
 * under the preload. The device's usbfs node is served by a handler attached to its /dev path, and
 * removal announces itself with a uevent before the entries go.
 */
#include "sim/usb/UsbTestbed.h"

#include <umockdev.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace halvenmark::sim::usb {

namespace {

constexpr int kUsbDeviceMajor = 189;  // Linux's usb_device character devices
// Used to derive each device's minor number from its bus and device number.
constexpr int kDevicesPerBus = 128;

UMockdevTestbed* testbedOf(void* testbed) {
    return static_cast<UMockdevTestbed*>(testbed);
}

// Four lowercase hex digits, as sysfs and udev write IDs: 0x1a gives "001a".
std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Zero-padded to three digits, as /dev/bus/usb names its folders and nodes: bus 1 gives "001".
std::string threeDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

}  // namespace

// umockdev hands over the root string; it is copied into root_ and then freed.
UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {
    gchar* root = umockdev_testbed_get_root_dir(testbedOf(testbed_));
    root_ = root;
    g_free(root);
}

UsbTestbed::~UsbTestbed() {
    g_object_unref(testbed_);
}

std::string UsbTestbed::devicePath(const SysfsDevice& device) {
    return "/dev/bus/usb/" + threeDigits(device.bus) + "/" + threeDigits(device.number);
}

std::string UsbTestbed::nodeInTestbed(const SysfsDevice& device) const {
    return root_ + devicePath(device);
}

std::optional<std::string> UsbTestbed::add(const SysfsDevice& device, std::string& error) {
    // What libusb reads: text attributes ending in a newline, and the binary descriptors; what
    // libudev needs to list it as a USB device: DEVTYPE and DEVNAME.
    const std::string devPath = devicePath(device);
    const std::string bus = std::to_string(device.bus) + "\n";
    const std::string number = std::to_string(device.number) + "\n";
    // The minor is (bus - 1) * 128 + number - 1: bus 1, device 3 gives "189:2"; bus 2, device 1
    // gives "189:128".
    const std::string majorMinor =
        std::to_string(kUsbDeviceMajor) + ":" +
        std::to_string((device.bus - 1) * kDevicesPerBus + device.number - 1) + "\n";
    const std::string vendor = hex4(device.vendorId) + "\n";
    const std::string product = hex4(device.productId) + "\n";
    const std::string manufacturerText = device.manufacturer + "\n";
    const std::string productText = device.product + "\n";
    const std::string serialText = device.serial + "\n";
    gchar* sysPath = umockdev_testbed_add_device(
        testbedOf(testbed_), "usb", device.name.c_str(), nullptr,
        // attributes
        "busnum", bus.c_str(), "devnum", number.c_str(), "dev", majorMinor.c_str(), "speed", "12\n",
        "bConfigurationValue", "1\n", "bNumConfigurations", "1\n", "idVendor", vendor.c_str(),
        "idProduct", product.c_str(), "manufacturer", manufacturerText.c_str(), "product",
        productText.c_str(), "serial", serialText.c_str(), nullptr,
        // udev properties
        "DEVTYPE", "usb_device", "DEVNAME", devPath.c_str(), "BUSNUM",
        threeDigits(device.bus).c_str(), "DEVNUM", threeDigits(device.number).c_str(),
        "ID_VENDOR_ID", hex4(device.vendorId).c_str(), "ID_MODEL_ID",
        hex4(device.productId).c_str(), nullptr);
    // A refused device leaves nothing to free and the reason in `error`.
    if (sysPath == nullptr) {
        error = "umockdev refused the device " + device.name;
        return std::nullopt;
    }
    std::string path = sysPath;
    g_free(sysPath);
    // The descriptors go in as a binary attribute, set after the device exists since it needs its
    // sysfs path.
    std::vector<std::uint8_t> descriptors = device.descriptors;
    umockdev_testbed_set_attribute_binary(testbedOf(testbed_), path.c_str(), "descriptors",
                                          descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    // The bus folder must exist for the node at nodeInTestbed to be made there;
    // g_mkdir_with_parents also succeeds when it is already there.
    const std::string folder = root_ + "/dev/bus/usb/" + threeDigits(device.bus);
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        error = "cannot make the testbed's folder " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return path;
}

bool UsbTestbed::attach(const std::string& devicePath, void* handler, std::string& error) {
    GError* failure = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbedOf(testbed_), devicePath.c_str(),
                                       static_cast<UMockdevIoctlBase*>(handler), &failure)) {
        // The GError's message is copied before the error is cleared, or a fixed text when
        // umockdev gave none.
        error = failure != nullptr ? failure->message : "umockdev refused the ioctl handler";
        g_clear_error(&failure);
        return false;
    }
    return true;
}

// The uevent is sent first, while the device's sysfs path still exists.
void UsbTestbed::remove(const std::string& sysPath) {
    // umockdev's removal sends no uevent of its own: libusb's hotplug monitor learns of it here.
    umockdev_testbed_uevent(testbedOf(testbed_), sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbedOf(testbed_), sysPath.c_str());
}

}  // namespace halvenmark::sim::usb
