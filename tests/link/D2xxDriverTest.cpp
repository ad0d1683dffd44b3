#include "link/D2xxDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/D2xxDeviceList.h"
#include "link/DynamicLibrary.h"
#include "link/HMUModule.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    const std::string expected = GetParam().whyNot;
    if (!expected.empty() && expected.back() == '(') {
        // Then the file the loader found, which the user is to replace.
        EXPECT_EQ(whyNot.substr(0, expected.size()), expected);
        EXPECT_TRUE(whyNot.ends_with(std::string("\\") + GetParam().library + ")")) << whyNot;
    } else {
        EXPECT_EQ(whyNot, expected);
    }
}

const UnusableLibrary kUnusableLibraries[] = {
    {"NotInstalled", "libhalvenmark-no-such-library.so", ""},
    {"TooOld", HALVENMARK_D2XX_INCOMPLETE, "it is too old: it has no FT_Close"},
#ifdef _WIN32
    // The 32-bit stand-in for the maker's program: a PE file of the other architecture.
    {"AnotherArchitecture", HALVENMARK_MAKERS_PROGRAM_32,
     "it is built for another architecture than this program ("},
#endif
};

INSTANTIATE_TEST_SUITE_P(Libraries, UnusableLibraryTest, ::testing::ValuesIn(kUnusableLibraries),
                         [](const ::testing::TestParamInfo<UnusableLibrary>& info) {
                             return std::string(info.param.name);
                         });

#ifdef __linux__
// The start of a shared library's ELF header for a machine: its word size (1: 32-bit, 2: 64-bit),
// byte order (1: little-endian, 2: big-endian) and e_machine; the loader reads no further.
std::vector<std::uint8_t> elfHeader(std::uint8_t wordSize, std::uint8_t byteOrder,
                                    std::uint16_t machine) {
    std::vector<std::uint8_t> header(512, 0);
    header[0] = 0x7F, header[1] = 'E', header[2] = 'L', header[3] = 'F';
    header[4] = wordSize, header[5] = byteOrder, header[6] = 1;
    const bool little = byteOrder == 1;
    header[little ? 16 : 17] = 3;  // a shared object
    header[little ? 18 : 19] = static_cast<std::uint8_t>(machine);
    header[little ? 19 : 18] = static_cast<std::uint8_t>(machine >> 8);
    header[20] = 1;
    return header;
}

struct ForeignLibrary {
    const char* name;
    std::vector<std::uint8_t> header;
};

void PrintTo(const ForeignLibrary& c, std::ostream* out) {
    *out << c.name;
}

// FTDI's D2XX downloads for Linux, one per machine: the one for another than this program's is
// said to be so, whatever the loader's own words for it were ("wrong ELF class" for the other
// word size, "No such file or directory" for another machine of the same).
const ForeignLibrary kForeignLibraries[] = {
#if defined(__x86_64__)
    {"Arm64", elfHeader(2, 1, 183)},
    {"I386", elfHeader(1, 1, 3)},
    {"X32", elfHeader(1, 1, 62)},  // this machine's, of the other word size
#elif defined(__aarch64__)
    {"X86_64", elfHeader(2, 1, 62)},
    {"Arm32", elfHeader(1, 1, 40)},
#endif
    {"BigEndianPowerPc64", elfHeader(2, 2, 21)},
    {"RiscV64", elfHeader(2, 1, 243)},
};

class ForeignLibraryTest : public ::testing::TestWithParam<ForeignLibrary> {
  protected:
    void write(const std::filesystem::path& file) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(GetParam().header.data()),
                   static_cast<std::streamsize>(GetParam().header.size()));
    }
    testing::TempFolder folder_;
};

TEST_P(ForeignLibraryTest, IsSaidToBeOfAnotherArchitecture) {
    const auto library = folder_.path / "libftd2xx.so";
    write(library);
    std::string whyNot = "not told";
    EXPECT_EQ(D2xxDriver::load(library.string(), &whyNot), nullptr);
    EXPECT_EQ(whyNot,
              "it is built for another architecture than this program (" + library.string() + ")");
}

// By its bare name, as the updater and the doctor load it: found where the loader looks.
TEST_P(ForeignLibraryTest, IsSaidToBeOfAnotherArchitectureWhereTheLoaderLooks) {
    const char* before = std::getenv("LD_LIBRARY_PATH");
    const std::string kept = before != nullptr ? before : "";
    write(folder_.path / "libhalvenmark-foreign.so");
    setenv("LD_LIBRARY_PATH", ("/nonexistent::" + folder_.path.string()).c_str(), 1);
    std::string whyNot = "not told";
    EXPECT_EQ(D2xxDriver::load("libhalvenmark-foreign.so", &whyNot), nullptr);
    before != nullptr ? setenv("LD_LIBRARY_PATH", kept.c_str(), 1) : unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(whyNot, "it is built for another architecture than this program (" +
                          (folder_.path / "libhalvenmark-foreign.so").string() + ")");
}

INSTANTIATE_TEST_SUITE_P(Machines, ForeignLibraryTest, ::testing::ValuesIn(kForeignLibraries),
                         [](const auto& info) { return std::string(info.param.name); });

// Not a library at all: the loader's own words, not a word of architecture.
TEST(D2xxDriverTest, AFileThatIsNoLibraryIsNotTakenForAnotherArchitecture) {
    testing::TempFolder folder;
    const auto library = folder.path / "libftd2xx.so";
    std::ofstream(library) << "not a library\n";
    std::string whyNot;
    EXPECT_EQ(D2xxDriver::load(library.string(), &whyNot), nullptr);
    EXPECT_NE(whyNot, "");
    EXPECT_EQ(whyNot.find("architecture"), std::string::npos) << whyNot;
}

// A library of this program's own architecture that the loader refuses all the same (a download
// cut short after its header): the loader's own words, not a word of architecture.
TEST(D2xxDriverTest, ALibraryOfThisArchitectureCutShortIsNotTakenForAnotherArchitecture) {
    testing::TempFolder folder;
    std::vector<char> header(64);
    std::ifstream("/proc/self/exe", std::ios::binary).read(header.data(), 64);
    const auto library = folder.path / "libftd2xx.so";
    std::ofstream(library, std::ios::binary).write(header.data(), 64);
    std::string whyNot;
    EXPECT_EQ(D2xxDriver::load(library.string(), &whyNot), nullptr);
    EXPECT_NE(whyNot, "");
    EXPECT_EQ(whyNot.find("architecture"), std::string::npos) << whyNot;
}
#endif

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
