// What the trace and the session log record of the link: the bytes of each transfer, never more
// than the transfer's buffer holds.
#include "link/TracingDriver.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/SimAdapter.h"

namespace halvenmark {
namespace {

// A backend that says a read brought more bytes than it was asked for.
class OverstatingAdapter : public sim::SimAdapter {
  public:
    FtStatus Read(FtHandle, void*, std::uint32_t bytesToRead,
                  std::uint32_t* bytesReturned) override {
        *bytesReturned = bytesToRead + 100;
        return ft::kOk;
    }
};

struct Recorder : TransferObserver {
    void onWrite(std::span<const std::uint8_t>) override {}
    void onRead(std::span<const std::uint8_t> bytes) override { read.push_back(bytes.size()); }
    void onPurge() override {}
    std::vector<std::size_t> read;
};

TEST(TracingDriverTest, ARecordOfAReadHoldsNoMoreThanWasAskedFor) {
    OverstatingAdapter adapter;
    TracingDriver driver(adapter);
    Recorder recorder;
    driver.setObserver(&recorder);
    std::vector<std::uint8_t> buffer(12);  // exactly the read's size: more would be past it
    std::uint32_t returned = 0;
    driver.Read(nullptr, buffer.data(), 12, &returned);
    ASSERT_EQ(recorder.read.size(), 1u);
    EXPECT_EQ(recorder.read[0], 12u);
}

}  // namespace
}  // namespace halvenmark
