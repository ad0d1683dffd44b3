#include "link/D2xxDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/D2xxDeviceList.h"
#include "link/DynamicLibrary.h"
#include "link/HMUModule.h"

namespace halvenmark {
namespace {

struct UnusableLibrary {
    const char* name;
    std::string library;
    std::string whyNot;  // what the user is told is wrong with it ("" for not installed)
};

void PrintTo(const UnusableLibrary& c, std::ostream* out) {
    *out << c.name;
}

class UnusableLibraryTest : public ::testing::TestWithParam<UnusableLibrary> {};

TEST_P(UnusableLibraryTest, MakesTheBackendUnavailableAndSaysWhy) {
    std::string whyNot = "not told";
    EXPECT_EQ(D2xxDriver::load(GetParam().library, &whyNot), nullptr);
    EXPECT_EQ(whyNot, GetParam().whyNot);
}

const UnusableLibrary kUnusableLibraries[] = {
    {"NotInstalled", "libhalvenmark-no-such-library.so", ""},
    {"TooOld", HALVENMARK_D2XX_INCOMPLETE, "it is too old: it has no FT_Close"},
#ifdef _WIN32
    // The 32-bit stand-in for the maker's program: a PE file of the other architecture.
    {"AnotherArchitecture", HALVENMARK_MAKERS_PROGRAM_32,
     "it is built for another architecture than this program"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Libraries, UnusableLibraryTest, ::testing::ValuesIn(kUnusableLibraries),
                         [](const ::testing::TestParamInfo<UnusableLibrary>& info) {
                             return std::string(info.param.name);
                         });

TEST(D2xxDriverTest, OpensAndExchangesThroughTheLoadedLibrary) {
    // The stand-in exports the vendor's calls over the simulated adapter; extra exports let
    // the test attach an adapter and queue the device's reply.
    DynamicLibrary controls(HALVENMARK_D2XX_STANDIN);
    ASSERT_TRUE(controls.isLoaded());
    auto attach = reinterpret_cast<void (*)(const char*)>(controls.symbol("StandIn_Attach"));
    auto queueReply =
        reinterpret_cast<void (*)(const char*)>(controls.symbol("StandIn_QueueReply"));
    auto callCount = reinterpret_cast<std::uint32_t (*)()>(controls.symbol("StandIn_CallCount"));
    ASSERT_TRUE(attach && queueReply && callCount);
    attach("Halvenmark Telemetry Station");

    auto driver = D2xxDriver::load(HALVENMARK_D2XX_STANDIN);
    ASSERT_NE(driver, nullptr);
    LinkState state;
    HMUModule link(state, *driver);
    link.OpenAdapter();
    EXPECT_EQ(state.LinkStatus, 0u);
    EXPECT_EQ(state.AdapterKind, kTelemetryStation);

    queueReply("VNR");
    state.TxBuffer.assign("VNR");
    state.BytesToWrite = 3;
    link.SendFrame();
    state.BytesToRead = 3;
    link.ReceiveFrame();
    EXPECT_EQ(state.LinkStatus, 0u);
    EXPECT_TRUE(state.RxBuffer.startsWith("VNR"));
    // Two opens, twelve configuration calls with both pauses, one write, one read.
    EXPECT_EQ(callCount(), 2u + 12u + 2u);
    link.CloseAdapter();
}

TEST(D2xxDriverTest, TheDeviceListingNamesEveryAdapterItSees) {
    DynamicLibrary controls(HALVENMARK_D2XX_STANDIN);
    auto attach = reinterpret_cast<void (*)(const char*)>(controls.symbol("StandIn_Attach"));
    ASSERT_TRUE(attach);
    attach("Halvenmark Serial Link");
    std::string why;
    const auto devices = listD2xxDevices(HALVENMARK_D2XX_STANDIN, why);
    ASSERT_TRUE(devices.has_value()) << why;
    ASSERT_FALSE(devices->empty());
    const D2xxListedDevice& last = devices->back();
    EXPECT_EQ(last.description, "Halvenmark Serial Link");
    EXPECT_EQ(last.vendorId, 0x0403);
    EXPECT_EQ(last.productId, 0x6001);
    EXPECT_FALSE(last.openElsewhere);
}

// A list that cannot be read is no empty list: the doctor would say no adapter is plugged in.
TEST(D2xxDriverTest, AListingThatCannotBeReadSaysWhy) {
    std::string why;
    EXPECT_FALSE(listD2xxDevices(HALVENMARK_D2XX_INCOMPLETE, why).has_value());
    EXPECT_THAT(why, ::testing::HasSubstr("lacks its listing calls"));
    EXPECT_FALSE(listD2xxDevices("libhalvenmark-no-such-library.so", why).has_value());
    EXPECT_EQ(why, "libhalvenmark-no-such-library.so cannot be loaded");

    DynamicLibrary controls(HALVENMARK_D2XX_STANDIN);
    auto failListing =
        reinterpret_cast<void (*)(d2xx::Status)>(controls.symbol("StandIn_FailListing"));
    ASSERT_TRUE(failListing);
    failListing(4);  // FT_IO_ERROR
    const auto devices = listD2xxDevices(HALVENMARK_D2XX_STANDIN, why);
    failListing(0);
    EXPECT_FALSE(devices.has_value());
    EXPECT_EQ(why, "FT_CreateDeviceInfoList failed with status 4");
}

}  // namespace
}  // namespace halvenmark
