// Setting up the emulated bus: a step that fails says so instead of leaving half an adapter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/usb/UsbTestbed.h"

namespace halvenmark::sim::usb {
namespace {

TEST(UsbTestbedTest, ADeviceWhoseDevFolderCannotBeMadeIsRefusedWithTheReason) {
    UsbTestbed testbed;
    SysfsDevice device;
    device.name = "1-1";
    device.number = 2;
    device.vendorId = 0x0403;
    device.productId = 0x6001;
    // A plain file where the bus's folder of device nodes belongs.
    const std::filesystem::path busFolder =
        std::filesystem::path(testbed.nodeInTestbed(device)).parent_path();
    std::filesystem::create_directories(busFolder.parent_path());
    std::ofstream(busFolder) << "in the way";

    std::string error;
    EXPECT_FALSE(testbed.add(device, error).has_value());
    EXPECT_THAT(error, ::testing::HasSubstr("cannot make the testbed's folder"));
}

}  // namespace
}  // namespace halvenmark::sim::usb
