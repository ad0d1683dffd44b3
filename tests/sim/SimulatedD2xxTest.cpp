// The simulated ftd2xx library as the updater's D2XX loader meets it: several adapters, each with
// a device of its own, opened by serial number or by description, side by side.
#ifdef HALVENMARK_SIMULATED_D2XX

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/D2xxApi.h"
#include "link/D2xxDeviceList.h"
#include "link/D2xxDriver.h"
#include "link/DynamicLibrary.h"
#include "sim/AttachedDevices.h"
#include "sim/RigOptionsText.h"

namespace halvenmark {
namespace {

// Two adapters of one kind, so that only the serial number tells them apart, and a third whose
// line the unplug test uses up (the others carry fewer frames in all); the library reads its
// settings once for the whole process.
constexpr char kRig[] = "--adapter programmer,programmer,telemetry --device 0x30";
constexpr char kUnplugAfter[] = " --usb-fault unplug-after=4";
constexpr char kProgrammer[] = "Halvenmark Device Programmer";
constexpr char kTelemetry[] = "Halvenmark Telemetry Station";
constexpr int kAddress = 0x0800;

sim::RigOptions rig() {
    sim::RigOptions options;
    const std::vector<std::string> words = sim::splitWords(kRig);
    std::string error;
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(sim::parseRigOption(words, i, options, error), sim::RigOption::Taken) << error;
    }
    return options;
}

class SimulatedD2xxTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("HALVENMARK_SIM_D2XX", (std::string(kRig) + kUnplugAfter).c_str(), 1);
    }

    void SetUp() override {
        driver_ = D2xxDriver::load(HALVENMARK_SIMULATED_D2XX);
        ASSERT_NE(driver_, nullptr);
    }

    FtHandle open(const std::string& what, std::uint32_t flags) {
        FtHandle handle = nullptr;
        EXPECT_EQ(driver_->OpenEx(what.c_str(), flags, &handle), ft::kOk) << what;
        EXPECT_EQ(driver_->SetTimeouts(handle, 1000, 0), ft::kOk);
        return handle;
    }

    // The device's reply to a read of kAddress, through the adapter of `handle`.
    std::vector<std::uint8_t> readThrough(FtHandle handle, std::size_t replyBytes) {
        std::vector<std::uint8_t> frame = readFrame();
        std::uint32_t written = 0;
        EXPECT_EQ(driver_->Write(handle, frame.data(), static_cast<std::uint32_t>(frame.size()),
                                 &written),
                  ft::kOk);
        std::vector<std::uint8_t> reply(replyBytes);
        std::uint32_t read = 0;
        EXPECT_EQ(
            driver_->Read(handle, reply.data(), static_cast<std::uint32_t>(reply.size()), &read),
            ft::kOk);
        reply.resize(read);
        return reply;
    }

    static std::vector<std::uint8_t> readFrame() {
        return {'R', 'M', kAddress & 0xFF, kAddress >> 8};
    }

    // What the device of the adapter at `place` answers to that read, as the bench seeds it.
    static std::vector<std::uint8_t> replyOfDeviceAt(std::size_t place) {
        sim::DeviceLoader device(sim::deviceConfigOf(rig(), place));
        return device.onFrame(readFrame()).bytes;
    }

    std::unique_ptr<D2xxDriver> driver_;
};

TEST_F(SimulatedD2xxTest, TwoAdaptersOfOneKindOpenedBySerialEachReachTheirOwnDevice) {
    const std::vector<std::uint8_t> first = replyOfDeviceAt(0);
    const std::vector<std::uint8_t> second = replyOfDeviceAt(1);
    ASSERT_GT(first.size(), 4u);
    ASSERT_NE(first, second);  // else the test could not tell the devices apart

    // The second first, both open at once, as two workers of --all hold them.
    const FtHandle b = open("HM000002", ft::kOpenBySerialNumber);
    const FtHandle a = open("HM000001", ft::kOpenBySerialNumber);
    ASSERT_NE(a, b);
    EXPECT_EQ(driver_->serialOf(a), "HM000001");
    EXPECT_EQ(driver_->serialOf(b), "HM000002");
    EXPECT_EQ(readThrough(b, second.size()), second);
    EXPECT_EQ(readThrough(a, first.size()), first);

    FtHandle again = nullptr;
    EXPECT_EQ(driver_->OpenEx("HM000002", ft::kOpenBySerialNumber, &again), ft::kDeviceNotFound)
        << "an adapter already open";
    EXPECT_EQ(driver_->OpenEx("HM000009", ft::kOpenBySerialNumber, &again), ft::kDeviceNotFound);
    EXPECT_EQ(driver_->OpenEx(kProgrammer, 7, &again), ft::kDeviceNotFound);
    EXPECT_EQ(driver_->Close(a), ft::kOk);
    EXPECT_EQ(driver_->Close(b), ft::kOk);
}

TEST_F(SimulatedD2xxTest, AnOpenByDescriptionTakesTheFirstOfThatKindNotOpenYet) {
    const FtHandle a = open(kProgrammer, ft::kOpenByDescription);
    const FtHandle b = open(kProgrammer, ft::kOpenByDescription);
    EXPECT_EQ(driver_->serialOf(a), "HM000001");
    EXPECT_EQ(driver_->serialOf(b), "HM000002");
    FtHandle third = nullptr;
    EXPECT_EQ(driver_->OpenEx(kProgrammer, ft::kOpenByDescription, &third), ft::kDeviceNotFound);
    EXPECT_EQ(driver_->Close(a), ft::kOk);
    const FtHandle reopened = open(kProgrammer, ft::kOpenByDescription);
    EXPECT_EQ(driver_->serialOf(reopened), "HM000001");
    EXPECT_EQ(driver_->Close(reopened), ft::kOk);
    EXPECT_EQ(driver_->Close(b), ft::kOk);
}

TEST_F(SimulatedD2xxTest, GetDeviceInfoNamesTheOpenHandlesAdapterAndRefusesAnyOther) {
    DynamicLibrary library(HALVENMARK_SIMULATED_D2XX);
    const auto getDeviceInfo =
        reinterpret_cast<d2xx::GetDeviceInfoFn>(library.symbol("FT_GetDeviceInfo"));
    ASSERT_NE(getDeviceInfo, nullptr);
    const FtHandle handle = open("HM000002", ft::kOpenBySerialNumber);
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    char serial[16] = {};
    char description[64] = {};
    ASSERT_EQ(getDeviceInfo(handle, &type, &id, serial, description, nullptr), ft::kOk);
    EXPECT_EQ(type, 5u);  // an FT232R
    EXPECT_EQ(id, 0x04036001u);
    EXPECT_STREQ(serial, "HM000002");
    EXPECT_STREQ(description, kProgrammer);

    int notAHandle = 0;
    EXPECT_EQ(getDeviceInfo(&notAHandle, &type, &id, serial, description, nullptr),
              ft::kInvalidHandle);
    EXPECT_EQ(driver_->Close(handle), ft::kOk);
    EXPECT_EQ(getDeviceInfo(handle, &type, &id, serial, description, nullptr), ft::kInvalidHandle)
        << "a handle closed";
}

TEST_F(SimulatedD2xxTest, AnAdapterThatLeftTheBusGoesAloneAndTheOthersKeepTheirSerials) {
    const FtHandle telemetry = open(kTelemetry, ft::kOpenByDescription);
    const FtHandle programmer = open("HM000001", ft::kOpenBySerialNumber);
    const std::vector<std::uint8_t> reply = replyOfDeviceAt(2);
    EXPECT_EQ(readThrough(telemetry, reply.size()), reply);
    std::uint32_t written = 0;
    std::uint8_t byte = 0;
    for (int frame = 2; frame <= 4; ++frame) {
        EXPECT_EQ(driver_->Write(telemetry, &byte, 1, &written), ft::kOk);  // the fourth: it leaves
    }
    EXPECT_EQ(driver_->Write(telemetry, &byte, 1, &written), ft::kIoError);
    EXPECT_EQ(driver_->Close(telemetry), ft::kOk);
    FtHandle again = nullptr;
    EXPECT_EQ(driver_->OpenEx(kTelemetry, ft::kOpenByDescription, &again), ft::kIoError);
    // The programmer's line counts its own frames.
    EXPECT_EQ(readThrough(programmer, replyOfDeviceAt(0).size()), replyOfDeviceAt(0));
    EXPECT_EQ(driver_->Close(programmer), ft::kOk);

    std::string why;
    const auto listed = listD2xxDevices(HALVENMARK_SIMULATED_D2XX, why);
    ASSERT_TRUE(listed.has_value()) << why;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].serial, "HM000001");
    EXPECT_EQ((*listed)[1].serial, "HM000002");
    EXPECT_EQ((*listed)[1].description, kProgrammer);
}

}  // namespace
}  // namespace halvenmark

#endif
