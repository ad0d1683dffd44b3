/*
 * Tests the libftdi-backed driver against RecordingLibftdi, a fake LibftdiApi that logs each call
 * as a string and answers from a list of attached adapters and a queue of incoming data. Each test
 * fills api.adapters, and for reads also incoming, failNextRead or readCallDuration. It then opens
 * through the fixture's open helper, which clears the log so that only later calls are checked,
 * and compares the log or the results. Time exists only on the fake clock, advanced by readData
 * and sleepFor, so time-out tests cost no real time and can bound how many reads the driver makes.
 */
#include "link/LibftdiDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "link/OneAdapterDriver.h"

namespace halvenmark {
namespace {

using ::testing::ElementsAre;

// Records every libftdi call and answers from a small model of the attached adapters, with a
// fake clock so that read time-outs cost no real time.
class RecordingLibftdi : public LibftdiApi {
  public:
    // One attached adapter; openable false makes deviceStrings fail with -4 before it fills
    // anything in, and serial stays empty unless given.
    struct Adapter {
        std::string product;
        bool openable = true;
        std::string serial{};
    };

    // findAll hands out pointers into this vector as Device handles, so it must not change size
    // while a device list is in use.
    std::vector<Adapter> adapters;
    // readData takes bytes from the front chunk and pops it once it is used up; an empty chunk
    // makes exactly one read return 0 bytes, and an empty queue makes every read return 0.
    std::deque<std::vector<std::uint8_t>> incoming;  // what each readData call returns
    std::vector<std::string> calls;
    Clock::time_point clock{};
    std::chrono::microseconds readCallDuration{0};  // time one readData takes
    int readCalls = 0;
    // How many of the coming readData calls fail with -1; each failing call lowers it by one.
    int failNextRead = 0;

    // Every context is the address of context_, so every open shares one context and the single
    // bitbang_ flag.
    Context newContext() override { return &context_; }
    void freeContext(Context) override { calls.push_back("free"); }
    // Appends to devices rather than replacing them and returns the count, as a list call would.
    int findAll(Context, std::vector<Device>& devices) override {
        for (auto& adapter : adapters) {
            devices.push_back(&adapter);
        }
        return static_cast<int>(adapters.size());
    }
    void freeDeviceList(Context) override { calls.push_back("freeDeviceList"); }
    // Logged under the product name even when it fails, which is how the tests see that a busy
    // adapter was looked at and skipped.
    int deviceStrings(Context, Device device, std::string& product, std::string& serial) override {
        const auto* adapter = static_cast<Adapter*>(device);
        calls.push_back("productString(" + adapter->product + ")");
        if (!adapter->openable) {
            return -4;
        }
        product = adapter->product;
        serial = adapter->serial;
        return 0;
    }
    // Always succeeds: an adapter that cannot be opened is already turned away by deviceStrings.
    int openDevice(Context, Device device) override {
        calls.push_back("open(" + static_cast<Adapter*>(device)->product + ")");
        return 0;
    }
    int close(Context) override {
        calls.push_back("close");
        return 0;
    }
    // Logs the bit-bang flag as it stands at this call, so a test can see whether the driver
    // cleared it first.
    int setBaudRate(Context, int baud) override {
        calls.push_back("baud(" + std::to_string(baud) + ", bitbang=" + std::to_string(bitbang_) +
                        ")");
        return 0;
    }
    bool bitbangEnabled(Context) override { return bitbang_; }
    void setBitbangEnabled(Context, bool enabled) override { bitbang_ = enabled; }
    int setBitmode(Context, std::uint8_t mask, std::uint8_t mode) override {
        calls.push_back("bitmode(" + std::to_string(mask) + ", " + std::to_string(mode) + ")");
        bitbang_ = true;  // as libftdi marks it
        return 0;
    }
    int setFlowControl(Context, int flow) override {
        calls.push_back("flow(" + std::to_string(flow) + ")");
        return 0;
    }
    int setLatencyTimer(Context, std::uint8_t ms) override {
        calls.push_back("latency(" + std::to_string(ms) + ")");
        return 0;
    }
    int setReadChunkSize(Context, unsigned size) override {
        calls.push_back("chunk(" + std::to_string(size) + ")");
        return 0;
    }
    int setLineProperty8N1(Context) override {
        calls.push_back("8N1");
        return 0;
    }
    int disableEventChar(Context) override {
        calls.push_back("noEventChar");
        return 0;
    }
    int disableErrorChar(Context) override {
        calls.push_back("noErrorChar");
        return 0;
    }
    int purgeBoth(Context) override {
        calls.push_back("tcioflush");
        return 0;
    }
    // The clock advances before the failure check, so a failing read costs time too. A chunk
    // longer than size is served over several calls: with incoming {{'R','M'},{},{1,2,3}} and size
    // 5, the calls return 2, then 0 (popping the empty chunk), then 3.
    int readData(Context, std::uint8_t* buffer, int size) override {
        ++readCalls;
        clock += readCallDuration;
        if (failNextRead > 0) {
            --failNextRead;
            return -1;
        }
        if (incoming.empty()) {
            return 0;
        }
        auto& chunk = incoming.front();
        const int count = std::min<int>(size, static_cast<int>(chunk.size()));
        std::copy_n(chunk.begin(), count, buffer);
        chunk.erase(chunk.begin(), chunk.begin() + count);
        if (chunk.empty()) {
            incoming.pop_front();
        }
        return count;
    }
    // Accepts every byte and logs only the count.
    int writeData(Context, const std::uint8_t*, int size) override {
        calls.push_back("write(" + std::to_string(size) + ")");
        return size;
    }
    Clock::time_point now() override { return clock; }
    // Sleeping only moves the fake clock, so the driver's pacing can be measured without waiting.
    void sleepFor(std::chrono::microseconds duration) override { clock += duration; }

  private:
    int context_ = 0;
    bool bitbang_ = false;
};

class LibftdiDriverTest : public ::testing::Test {
  protected:
    // Clears the log after the open so that a test's expectations cover only its own calls; EXPECT
    // rather than ASSERT lets a failed open return a null handle and go on.
    FtHandle open(const char* description) {
        FtHandle handle = nullptr;
        EXPECT_EQ(driver.OpenEx(description, ft::kOpenByDescription, &handle), ft::kOk);
        api.calls.clear();
        return handle;
    }

    RecordingLibftdi api;
    // Holds api by reference; api is declared first so it is built before the driver and destroyed
    // after it.
    LibftdiDriver driver{api};
};

// The busy adapter fails its string lookup and the serial link does not match, so only the
// programmer is opened, and the device list is freed after the open.
TEST_F(LibftdiDriverTest, OpensByProductStringSkippingAdaptersThatCannotBeOpened) {
    api.adapters = {
        {"Busy adapter", false}, {"Halvenmark Serial Link"}, {"Halvenmark Device Programmer"}};
    FtHandle handle = nullptr;
    EXPECT_EQ(driver.OpenEx("Halvenmark Device Programmer", ft::kOpenByDescription, &handle),
              ft::kOk);
    EXPECT_NE(handle, nullptr);
    EXPECT_THAT(api.calls,
                ElementsAre("productString(Busy adapter)", "productString(Halvenmark Serial Link)",
                            "productString(Halvenmark Device Programmer)",
                            "open(Halvenmark Device Programmer)", "freeDeviceList"));
}

// Of two adapters of one kind, the one whose serial number is asked for, and it says so.
TEST_F(LibftdiDriverTest, OpensBySerialNumberAmongAdaptersOfOneKind) {
    // Two adapters with one product string: only the serial number can tell them apart.
    api.adapters = {{"Halvenmark Device Programmer", true, "HM000001"},
                    {"Halvenmark Device Programmer", true, "HM000002"}};
    FtHandle handle = nullptr;
    EXPECT_EQ(driver.OpenEx("HM000002", ft::kOpenBySerialNumber, &handle), ft::kOk);
    // Two string lookups come before the open, so the open at index 2 shows that the lookup went
    // on to the second adapter.
    EXPECT_EQ(api.calls.at(2), "open(Halvenmark Device Programmer)");
    EXPECT_EQ(driver.serialOf(handle), "HM000002");
    // A product string is never taken for a serial number.
    FtHandle other = nullptr;
    // A product string given as a serial number matches neither adapter, and neither does an
    // unknown serial.
    EXPECT_EQ(driver.OpenEx("Halvenmark Device Programmer", ft::kOpenBySerialNumber, &other),
              ft::kDeviceNotFound);
    EXPECT_EQ(driver.OpenEx("HM000003", ft::kOpenBySerialNumber, &other), ft::kDeviceNotFound);
}

// The program's driver for one adapter, over libftdi: the link's open by description reaches the
// adapter meant (by its serial number where it has one), and the link's look for another kind
// finds nothing.
TEST_F(LibftdiDriverTest, OneAdapterDriverOpensTheAdapterMeantAndNoOther) {
    constexpr const char* kProgrammer = "Halvenmark Device Programmer";
    constexpr const char* kTelemetry = "Halvenmark Telemetry Station";
    constexpr const char* kSerialLink = "Halvenmark Serial Link";
    api.adapters = {{kProgrammer, true, "HM000001"},
                    {kProgrammer, true, "HM000002"},
                    {kTelemetry, true, ""},
                    {kSerialLink, true, ""}};
    // One OneAdapterDriver setup and one open through it; a null openedSerial means the open must
    // fail with kDeviceNotFound.
    struct Case {
        const char* description;
        const char* serial;
        const char* asked;         // what the link opens
        const char* openedSerial;  // nullptr: nothing opens
        const char* openedProduct;
    };
    // The fourth case is set up for the programmer but asked for the serial link, and the last is
    // set up for the serial link but asked for the telemetry station; both must find nothing even
    // though each asked-for adapter is attached.
    for (const Case& c : {Case{kProgrammer, "HM000002", kProgrammer, "HM000002", kProgrammer},
                          Case{kProgrammer, "HM000001", kProgrammer, "HM000001", kProgrammer},
                          // A chip whose serial number is blank opens by its description.
                          Case{kSerialLink, "", kSerialLink, "", kSerialLink},
                          Case{kProgrammer, "HM000002", kSerialLink, nullptr, nullptr},
                          Case{kSerialLink, "", kTelemetry, nullptr, nullptr}}) {
        // Each case gets a fresh OneAdapterDriver over the same driver; an opened case closes its
        // handle before the next case begins.
        OneAdapterDriver one(driver, c.description, c.serial);
        api.calls.clear();
        FtHandle handle = nullptr;
        const std::string what = std::string(c.asked) + " for " + c.serial;
        if (c.openedSerial == nullptr) {
            EXPECT_EQ(one.OpenEx(c.asked, ft::kOpenByDescription, &handle), ft::kDeviceNotFound)
                << what;
            continue;
        }
        ASSERT_EQ(one.OpenEx(c.asked, ft::kOpenByDescription, &handle), ft::kOk) << what;
        EXPECT_EQ(one.serialOf(handle), c.openedSerial) << what;
        EXPECT_THAT(api.calls, ::testing::Contains("open(" + std::string(c.openedProduct) + ")"))
            << what;
        EXPECT_EQ(one.Close(handle), ft::kOk);
    }
}

// The context is freed ("free" comes last) even when no adapter matches.
TEST_F(LibftdiDriverTest, NoMatchingAdapterIsNotFound) {
    api.adapters = {{"Halvenmark Serial Link"}};
    FtHandle handle = nullptr;
    EXPECT_EQ(driver.OpenEx("Halvenmark Telemetry Station", ft::kOpenByDescription, &handle),
              ft::kDeviceNotFound);
    EXPECT_EQ(api.calls.back(), "free");
}

// The mask 0x44 is logged as 68 and the CBUS bit-bang mode as 32; setBitmode turns the fake's
// bit-bang flag on, as libftdi does.
TEST_F(LibftdiDriverTest, BaudRateStaysRightAfterBitBangModeIsOn) {
    api.adapters = {{"Halvenmark Device Programmer"}};
    FtHandle handle = open("Halvenmark Device Programmer");
    EXPECT_EQ(driver.SetBitMode(handle, 0x44, ft::kBitModeCbusBitBang), ft::kOk);
    EXPECT_EQ(driver.SetBaudRate(handle, 111111), ft::kOk);
    // Asked for with the bit-bang flag cleared, so libftdi does not multiply it by four...
    EXPECT_THAT(api.calls, ElementsAre("bitmode(68, 32)", "baud(111111, bitbang=0)"));
    // ...and the flag is back on afterwards.
    EXPECT_TRUE(api.bitbangEnabled(nullptr));
}

// RTS/CTS is logged as 256, SetUSBParameters' in size of 1024 becomes the read chunk size with no
// call for the out size of 0, zeroed SetChars disables both characters, and Close frees the
// context after closing.
TEST_F(LibftdiDriverTest, ConfigurationCallsMapOntoLibftdi) {
    api.adapters = {{"Halvenmark Device Programmer"}};
    FtHandle handle = open("Halvenmark Device Programmer");
    EXPECT_EQ(driver.SetFlowControl(handle, ft::kFlowRtsCts, 0, 0), ft::kOk);
    EXPECT_EQ(driver.SetLatencyTimer(handle, 2), ft::kOk);
    EXPECT_EQ(driver.SetUSBParameters(handle, 1024, 0), ft::kOk);
    EXPECT_EQ(driver.SetDataCharacteristics(handle, 8, 0, 0), ft::kOk);
    EXPECT_EQ(driver.SetChars(handle, 0, 0, 0, 0), ft::kOk);
    EXPECT_EQ(driver.Purge(handle, ft::kPurgeBoth), ft::kOk);
    EXPECT_EQ(driver.Close(handle), ft::kOk);
    EXPECT_THAT(api.calls, ElementsAre("flow(256)", "latency(2)", "chunk(1024)", "8N1",
                                       "noEventChar", "noErrorChar", "tcioflush", "close", "free"));
}

// Two bytes, an empty read, then three bytes: the empty read must not end the read early, and all
// five bytes land in order.
TEST_F(LibftdiDriverTest, ReadCollectsAReplyThatArrivesInPieces) {
    api.adapters = {{"Halvenmark Device Programmer"}};
    FtHandle handle = open("Halvenmark Device Programmer");
    driver.SetTimeouts(handle, 250, 0);
    api.incoming = {{'R', 'M'}, {}, {1, 2, 3}};
    std::uint8_t buffer[5] = {};
    std::uint32_t got = 0;
    EXPECT_EQ(driver.Read(handle, buffer, 5, &got), ft::kOk);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5),
              (std::vector<std::uint8_t>{'R', 'M', 1, 2, 3}));
}

// got starts at 99 to show that it is overwritten. With a latency of 2 ms, each empty read is
// followed by a 2 ms pause, so 250 ms allows about 125 reads, and the fake clock ends no more than
// one pause past the time-out.
TEST_F(LibftdiDriverTest, ReadFromASilentPeerEndsAtTheTimeOutWithABoundedNumberOfCalls) {
    api.adapters = {{"Halvenmark Device Programmer"}};
    FtHandle handle = open("Halvenmark Device Programmer");
    driver.SetLatencyTimer(handle, 2);
    driver.SetTimeouts(handle, 250, 0);
    std::uint8_t buffer[12];
    std::uint32_t got = 99;
    const auto start = api.clock;
    EXPECT_EQ(driver.Read(handle, buffer, 12, &got), ft::kOk);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(api.clock - start, std::chrono::milliseconds(250));
    EXPECT_LT(api.clock - start, std::chrono::milliseconds(253));
    // Empty reads that return at once are paced by one latency period each: no spinning.
    EXPECT_LE(api.readCalls, 250 / 2 + 2);
}

// Each read already takes 2 ms on the fake clock, so adding a pause would roughly halve the number
// of reads; at most 126 reads fit in 250 ms.
TEST_F(LibftdiDriverTest, ReadsPacedByTheChipNeedNoSleep) {
    api.adapters = {{"Halvenmark Device Programmer"}};
    FtHandle handle = open("Halvenmark Device Programmer");
    driver.SetLatencyTimer(handle, 2);
    driver.SetTimeouts(handle, 250, 0);
    api.readCallDuration = std::chrono::milliseconds(2);  // the chip answers after its latency
    std::uint8_t buffer[3];
    std::uint32_t got = 0;
    EXPECT_EQ(driver.Read(handle, buffer, 3, &got), ft::kOk);
    EXPECT_LE(api.readCalls, 250 / 2 + 1);
}

// A negative return from readData is reported as kIoError with nothing read, not treated as an
// empty read.
TEST_F(LibftdiDriverTest, AFailingUsbReadIsAnIoError) {
    api.adapters = {{"Halvenmark Device Programmer"}};
    FtHandle handle = open("Halvenmark Device Programmer");
    driver.SetTimeouts(handle, 250, 0);
    api.failNextRead = 1;
    std::uint8_t buffer[3];
    std::uint32_t got = 0;
    EXPECT_EQ(driver.Read(handle, buffer, 3, &got), ft::kIoError);
    EXPECT_EQ(got, 0u);
}

// The address of a local was never returned by an open, so the driver must refuse it without
// calling libftdi.
TEST_F(LibftdiDriverTest, CallsOnAnUnknownHandleAreRefused) {
    std::uint32_t written = 0;
    int unknown = 0;
    EXPECT_EQ(driver.Write(&unknown, "x", 1, &written), ft::kInvalidHandle);
    EXPECT_EQ(driver.Close(&unknown), ft::kInvalidHandle);
}

}  // namespace
}  // namespace halvenmark
