// The emulated chip's IN transfers at their ends: cancelled part-way, finished, or cut off by a
// chip that stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "sim/usb/FtdiChip.h"

namespace halvenmark::sim::usb {
namespace {

using namespace std::chrono_literals;

constexpr int kLargeTransfer = 4096;

class RecordingSink : public InCompletion {
  public:
    void completeIn(UrbId id, std::vector<std::uint8_t>) override {
        std::lock_guard lock(mutex_);
        completed_.insert(id);
        changed_.notify_all();
    }
    void abandonIn(UrbId id) override {
        std::lock_guard lock(mutex_);
        abandoned_.insert(id);
    }
    bool waitCompleted(UrbId id) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return completed_.count(id) != 0; });
    }
    std::set<UrbId> abandoned() {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<UrbId> completed_;
    std::set<UrbId> abandoned_;
};

// A chip on a one-wire line, whose every byte sent comes back at the line's rate (9600 baud:
// about a millisecond a byte).
class FtdiChipTest : public ::testing::Test {
  protected:
    FtdiChip chip{ChipIdentity{"maker", "adapter", "S1"}, kCbusIoMode,
                  SerialSide{nullptr, nullptr, nullptr, 0, true}};
    RecordingSink sink;

    void setLatency(std::uint16_t ms) {
        chip.control({0x40, request::kSetLatencyTimer, ms, 0, 0}, {});
    }
    static std::vector<std::uint8_t> counting(std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
        return bytes;
    }
};

TEST_F(FtdiChipTest, ACancelledTransferGivesBackThePacketsItAlreadyCarried) {
    setLatency(255);  // the short packet of the last bytes waits long after the first full one
    chip.bulkIn(0, 64, sink);  // answered at once by a packet of status alone: the timer restarts
    ASSERT_TRUE(sink.waitCompleted(0));
    chip.bulkIn(1, kLargeTransfer, sink);
    const std::vector<std::uint8_t> sent = counting(100);
    chip.bulkOut(sent);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (chip.dataPackets() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(chip.dataPackets(), 1);

    const auto carried = chip.cancelIn(1);
    ASSERT_TRUE(carried.has_value());
    ASSERT_EQ(carried->size(), 64U);  // two status bytes and 62 of the line's
    EXPECT_TRUE(std::equal(carried->begin() + 2, carried->end(), sent.begin()));
    EXPECT_FALSE(chip.cancelIn(1).has_value());
}

TEST_F(FtdiChipTest, ATransferTheChipFinishedIsNoLongerItsToCancel) {
    chip.bulkIn(1, 64, sink);
    ASSERT_TRUE(sink.waitCompleted(1));
    EXPECT_FALSE(chip.cancelIn(1).has_value());
}

TEST_F(FtdiChipTest, AStoppedChipEndsTheTransfersWaitingAndAskedForLater) {
    setLatency(255);           // so that the next transfer waits: nothing comes from the line
    chip.bulkIn(0, 64, sink);  // answered at once by a packet of status alone: the timer restarts
    ASSERT_TRUE(sink.waitCompleted(0));
    chip.bulkIn(1, kLargeTransfer, sink);
    chip.stop();
    EXPECT_EQ(sink.abandoned(), (std::set<UrbId>{1}));
    chip.bulkIn(2, kLargeTransfer, sink);
    EXPECT_EQ(sink.abandoned(), (std::set<UrbId>{1, 2}));
}

}  // namespace
}  // namespace halvenmark::sim::usb
