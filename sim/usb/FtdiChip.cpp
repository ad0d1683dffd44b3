/*
 * Emulates one FT232R behind a USB node. Control requests are answered from a standard set
 * (descriptors, status) and from vendor requests that set baud, line properties, latency and bit
 * mode and read or write the EEPROM. A bulk OUT frame goes through SerialLine to the device, and
 * each byte of the reply is queued in arriving_ with the time it reaches the chip. A clock thread
 * fills the queued IN transfers with packets, each starting with the two status bytes. A full
 * packet leaves as soon as its bytes have arrived, and a short packet leaves once the latency
 * timer has run out, which ends the transfer. mutex_ guards all of this state, and the line's
 * lock, when it is taken, is always taken before it.
 */
#include "sim/usb/FtdiChip.h"

#include "link/FtdiEeprom.h"

#include <algorithm>
#include <cmath>

namespace halvenmark::sim::usb {

namespace {

// byteTime is kBitsPerByte divided by baud_: at 9600 baud one byte takes about 1.04 ms.
constexpr int kBitsPerByte = 10;             // start bit, 8 data bits, stop bit
// With a device at 100000 baud, the device hears the chip only if the chip's baud lies between
// 97000 and 103000.
constexpr double kBaudTolerance = 0.03;      // what a UART's sampling still reads correctly
constexpr std::uint8_t kModemStatus = 0x11;  // CTS asserted (the device side drives it)
constexpr std::uint8_t kLineStatus = 0x60;  // transmitter holding register and shift register empty
constexpr std::uint8_t kGetStatus = 0x00;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigurationDescriptorType = 2;
constexpr std::uint8_t kStringDescriptorType = 3;
constexpr std::size_t kDeviceDescriptorBytes = 18;

constexpr std::uint8_t kCbus2Direction = 0x40;  // in the CBUS bit-bang mask
constexpr std::uint8_t kCbus2Level = 0x04;

// A stalled answer carries no data, while ControlAnswer{} is an accepted request with no data.
ControlAnswer stall() {
    return {true, {}};
}

// The reply is cut to the host's wLength: asking for the 18-byte device descriptor with length 8
// returns its first 8 bytes.
ControlAnswer answer(std::vector<std::uint8_t> data, std::uint16_t length) {
    if (data.size() > length) {
        data.resize(length);
    }
    return {false, std::move(data)};
}

}  // namespace

FtdiChip::FtdiChip(ChipIdentity identity, std::uint8_t cbus2Function, SerialSide line,
                   ChipFaults faults)
    : identity_(std::move(identity)),
      line_(line),
      faults_(faults),
      serial_(
          [this](std::size_t bytes) {
              return std::chrono::duration_cast<SerialLine::Duration>(byteTime() *
                                                                      static_cast<long>(bytes));
          },
          line.echoes),
      eeprom_(ft232rEeprom(identity_, cbus2Function)),
      clock_([this] { clockLoop(); }) {
    serial_.setDevice(line.device);
    serial_.setFaults(line.faults);
    std::lock_guard lock(mutex_);
    if (faults_.badEepromChecksum) {
        // Bit 0 of the EEPROM's last byte is flipped before the chip first reads its EEPROM, so
        // every later read sees the altered image.
        eeprom_[kEepromBytes - 1] ^= 0x01;
    }
    // The clock thread is already running, so the EEPROM is read under mutex_.
    startFromEepromLocked();
}

void FtdiChip::startFromEepromLocked() {
    // The CBUS2 pin is driven by bit mode only when the EEPROM gives it the I/O function.
    cbus2Io_ = ftdi::cbus2Function(eeprom_, ftdi::EepromChip::Ft232r) == kCbusIoMode;
}

// Restores the power-on settings and drops queued arrivals and any held half of an EEPROM write,
// while the EEPROM contents stay. Released is appended to the pin history even when the pin was
// already released.
void FtdiChip::powerCycle() {
    std::lock_guard lock(mutex_);
    baud_ = 9600;
    lineProperties_ = kLine8N1;
    flowControl_ = 0;
    latencyMs_ = kDefaultLatencyMs;
    latencySet_ = false;
    pin2_ = Pin2::Released;
    pin2History_.push_back(Pin2::Released);
    arriving_.clear();
    serial_.reset();
    heldWord_.reset();
    startFromEepromLocked();
}

std::vector<std::uint8_t> FtdiChip::eeprom() const {
    std::lock_guard lock(mutex_);
    return eeprom_;
}

// `address` is a word index. An even word is only held. The odd word after it commits both:
// writing 4 with A and then 5 with B stores words 4 and 5. Writing 5 alone stores only 5. A second
// even write replaces the held word. Words at or beyond eepromRefusesFrom, when it is set, stall.
ControlAnswer FtdiChip::writeEepromLocked(std::uint16_t address, std::uint16_t value) {
    const std::size_t words = kEepromBytes / 2;
    if (address >= words ||
        (faults_.eepromRefusesFrom >= 0 && address >= faults_.eepromRefusesFrom)) {
        return stall();
    }
    if (address % 2 == 0) {
        heldWord_ = std::pair(address, value);
        return {};
    }
    const auto put = [this](std::uint16_t at, std::uint16_t word) {
        eeprom_[2 * std::size_t{at}] = static_cast<std::uint8_t>(word & 0xFF);
        eeprom_[2 * std::size_t{at} + 1] = static_cast<std::uint8_t>(word >> 8);
    };
    if (heldWord_ && heldWord_->first == address - 1) {
        put(heldWord_->first, heldWord_->second);
    }
    put(address, value);
    heldWord_.reset();
    return {};
}

FtdiChip::~FtdiChip() {
    stop();
}

// The pending transfers are taken out under mutex_, so the clock loop sees stopping_ and bulkIn
// queues nothing new. They are abandoned only after the lock is released, because the sinks belong
// to the nodes. A second call finds nothing to join or abandon.
void FtdiChip::stop() {
    std::deque<PendingIn> abandoned;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        abandoned.swap(pendingIn_);
    }
    wake_.notify_all();
    if (clock_.joinable()) {
        clock_.join();
    }
    for (const PendingIn& in : abandoned) {
        in.sink->abandonIn(in.id);
    }
}

ControlAnswer FtdiChip::control(const SetupPacket& setup, std::span<const std::uint8_t>) {
    if (setup.isVendor()) {
        // A purge may fail by the line's faults, which the bench's presses share: line first.
        const bool purge = setup.request == request::kReset && setup.value != kResetSio;
        // The line lock is taken before mutex_, in the header's lock order.
        std::unique_lock<std::mutex> lineLock;
        if (purge && line_.lock != nullptr) {
            lineLock = std::unique_lock(*line_.lock);
        }
        if (purge && line_.faults != nullptr && line_.faults->purgeFails()) {
            return stall();
        }
        std::lock_guard lock(mutex_);
        return vendorRequest(setup);
    }
    // wValue carries the descriptor type in its high byte and the index in its low byte. The first
    // kDeviceDescriptorBytes bytes of the descriptor set are the device descriptor, and the rest
    // is the configuration.
    if (setup.deviceToHost() && setup.request == kGetDescriptor) {
        const auto type = static_cast<std::uint8_t>(setup.value >> 8);
        const auto index = static_cast<std::uint8_t>(setup.value & 0xFF);
        const std::vector<std::uint8_t> all = ft232rDescriptors(faults_.release);
        if (type == kDeviceDescriptorType) {
            return answer({all.begin(), all.begin() + kDeviceDescriptorBytes}, setup.length);
        }
        if (type == kConfigurationDescriptorType) {
            return answer({all.begin() + kDeviceDescriptorBytes, all.end()}, setup.length);
        }
        if (type == kStringDescriptorType) {
            switch (index) {
                case 0:
                    return answer(languageDescriptor(), setup.length);
                case kManufacturerIndex:
                    return answer(stringDescriptor(identity_.manufacturer), setup.length);
                case kProductIndex:
                    return answer(stringDescriptor(identity_.product), setup.length);
                case kSerialIndex:
                    return answer(stringDescriptor(identity_.serial), setup.length);
                default:
                    return stall();
            }
        }
        return stall();
    }
    if (setup.deviceToHost() && setup.request == kGetStatus) {
        return answer({0, 0}, setup.length);
    }
    // Other standard requests are accepted silently when host-to-device and stalled when
    // device-to-host.
    return setup.deviceToHost() ? stall() : ControlAnswer{};
}

ControlAnswer FtdiChip::vendorRequest(const SetupPacket& setup) {
    switch (setup.request) {
        case request::kReset:
            // A purge of the host-to-line direction leaves arriving_ untouched.
            if (setup.value != kPurgeHostToLine) {
                arriving_.clear();  // what came from the line, also what is still coming
            }
            return {};
        case request::kModemControl:
        case request::kEventChar:
        case request::kErrorChar:
            return {};
        case request::kFlowControl:
            // Only the high byte of wIndex is kept as the flow-control setting.
            flowControl_ = static_cast<std::uint16_t>(setup.index & 0xFF00);
            return {};
        case request::kBaudRate:
            baud_ = baudRateOfDivisor(setup.value, setup.index);
            return {};
        case request::kLineProperties:
            lineProperties_ = setup.value;
            return {};
        case request::kModemStatus:
            return answer({kModemStatus, kLineStatus}, setup.length);
        case request::kSetLatencyTimer: {
            const auto milliseconds = static_cast<std::uint8_t>(setup.value & 0xFF);
            // A latency of zero stalls, and the previous value stays.
            if (milliseconds == 0) {
                return stall();
            }
            latencyMs_ = milliseconds;
            latencySet_ = true;
            return {};
        }
        case request::kGetLatencyTimer:
            // Under this fault, reading the latency stalls only after a set; before any set it
            // reads the current value.
            if (faults_.latencyUnread && latencySet_) {
                return stall();
            }
            return answer({latencyMs_}, setup.length);
        case request::kBitMode:
            setBitMode(static_cast<std::uint8_t>(setup.value & 0xFF),
                       static_cast<std::uint8_t>(setup.value >> 8));
            return {};
        case request::kReadPins:
            return answer({static_cast<std::uint8_t>(pin2_ == Pin2::Low ? 0x0B : 0x0F)},
                          setup.length);
        case request::kReadEeprom: {
            // The offset wraps modulo the EEPROM size, so word index kEepromBytes / 2 reads word 0
            // again.
            const std::size_t offset = (2 * std::size_t{setup.index}) % kEepromBytes;
            return answer({eeprom_[offset], eeprom_[offset + 1]}, setup.length);
        }
        case request::kWriteEeprom:
            return writeEepromLocked(setup.index, setup.value);
        case request::kEraseEeprom:
            return {};  // the FT232R's internal EEPROM has no erase: it takes the request, no more
        default:
            return stall();
    }
}

void FtdiChip::setBitMode(std::uint8_t mask, std::uint8_t mode) {
    // The pin is driven only in CBUS mode, with CBUS2 as I/O and its direction bit set, and the
    // level bit then picks High or Low. Any other call releases it. Only changes are recorded in
    // the history.
    Pin2 pin = Pin2::Released;  // the pin keeps the function its EEPROM gives it
    if (mode == kBitModeCbus && cbus2Io_ && (mask & kCbus2Direction) != 0) {
        pin = (mask & kCbus2Level) != 0 ? Pin2::High : Pin2::Low;
    }
    if (pin != pin2_) {
        pin2_ = pin;
        pin2History_.push_back(pin);
    }
}

// The device hears the chip only if it is present, pin 2 is Low, the line is 8N1 and the baud is
// within tolerance.
bool FtdiChip::deviceHears() const {
    return line_.device != nullptr && pin2_ == Pin2::Low && lineProperties_ == kLine8N1 &&
           std::abs(baud_ - line_.deviceBaud) <= kBaudTolerance * line_.deviceBaud;
}

FtdiChip::Clock::duration FtdiChip::byteTime() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kBitsPerByte / baud_));
}

// The frame is counted before it is sent. SerialLine returns bursts of reply bytes, and the bytes
// of each burst arrive one byte time apart: a 3-byte burst starting at t lands at t, t+b and t+2b.
// The line lock is taken before mutex_.
void FtdiChip::bulkOut(std::span<const std::uint8_t> data) {
    const std::vector<std::uint8_t> frame(data.begin(), data.end());
    std::unique_lock<std::mutex> lineLock;
    if (line_.lock != nullptr) {
        lineLock = std::unique_lock(*line_.lock);
    }
    {
        std::lock_guard lock(mutex_);
        ++framesSent_;
        const Clock::duration byte = byteTime();
        const auto now =
            std::chrono::duration_cast<SerialLine::Duration>(Clock::now().time_since_epoch());
        for (const SerialLine::Burst& burst : serial_.send(frame, now, deviceHears())) {
            const Clock::time_point first(
                std::chrono::duration_cast<Clock::duration>(burst.firstIn));
            for (std::size_t i = 0; i < burst.bytes.size(); ++i) {
                arriving_.push_back({burst.bytes[i], first + byte * static_cast<long>(i)});
            }
        }
    }
    wake_.notify_all();
}

// Transfers are queued first in, first out; once stopping, a new transfer is abandoned at once.
void FtdiChip::bulkIn(UrbId id, int length, InCompletion& sink) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            pendingIn_.push_back({id, length, &sink, {}});
            wake_.notify_all();
            return;
        }
    }
    sink.abandonIn(id);  // no clock runs that would ever answer it
}

// Returns the bytes already collected for the cancelled transfer, or nullopt once the clock loop
// has completed or abandoned it.
std::optional<std::vector<std::uint8_t>> FtdiChip::cancelIn(UrbId id) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(pendingIn_.begin(), pendingIn_.end(),
                                    [id](const PendingIn& in) { return in.id == id; });
    if (found == pendingIn_.end()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> carried = std::move(found->bytes);
    pendingIn_.erase(found);
    return carried;
}

// Counts the leading bytes that are due by t, stopping at the first one still in the future.
std::size_t FtdiChip::arrivedBy(Clock::time_point t) const {
    std::size_t count = 0;
    while (count < arriving_.size() && arriving_[count].at <= t) {
        ++count;
    }
    return count;
}

// Every packet starts with the two status bytes. An empty packet does not count as a data packet
// but still restarts the latency timer.
void FtdiChip::appendPacketLocked(PendingIn& in, std::size_t dataBytes, Clock::time_point now) {
    in.bytes.push_back(kModemStatus);
    in.bytes.push_back(kLineStatus);
    for (std::size_t i = 0; i < dataBytes; ++i) {
        in.bytes.push_back(arriving_.front().value);
        arriving_.pop_front();
    }
    dataPackets_ += dataBytes > 0 ? 1 : 0;
    lastPacketAt_ = now;
}

// The transfer is done once its buffer has less room than one whole packet. Otherwise a full data
// packet goes at once. If there is too little data for one, the latency timer decides: e.g. with a
// 16 ms latency and 10 bytes arrived since a packet at t0, at t0 + 16 ms a 10-byte packet ends the
// transfer.
bool FtdiChip::servePacketsLocked(PendingIn& in, Clock::time_point now) {
    for (;;) {
        const int room = in.length - static_cast<int>(in.bytes.size());
        if (room < kPacketBytes) {
            return true;  // the transfer's buffer is full
        }
        const std::size_t available = arrivedBy(now);
        if (available >= static_cast<std::size_t>(kPacketDataBytes)) {
            appendPacketLocked(in, kPacketDataBytes, now);  // a full packet goes at once
            continue;
        }
        if (now >= lastPacketAt_ + std::chrono::milliseconds(latencyMs_)) {
            appendPacketLocked(in, available, now);  // a short packet ends the transfer
            return true;
        }
        return false;
    }
}

// The loop wakes either when the latency runs out or when the byte that completes a full packet
// arrives, whichever comes first.
FtdiChip::Clock::time_point FtdiChip::nextEventLocked() const {
    Clock::time_point next = lastPacketAt_ + std::chrono::milliseconds(latencyMs_);
    if (arriving_.size() >= static_cast<std::size_t>(kPacketDataBytes)) {
        next = std::min(next, arriving_[kPacketDataBytes - 1].at);
    }
    return next;
}

// Only the front transfer is served. It is completed with mutex_ released, because a chip must not
// call into its node while it holds its own mutex. The loop otherwise sleeps until bulkOut, bulkIn
// or stop wakes it, or until the next event.
void FtdiChip::clockLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pendingIn_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (servePacketsLocked(pendingIn_.front(), now)) {
            PendingIn done = std::move(pendingIn_.front());
            pendingIn_.pop_front();
            ++inTransfers_;
            lock.unlock();
            done.sink->completeIn(done.id, std::move(done.bytes));
            lock.lock();
            continue;
        }
        wake_.wait_until(lock, nextEventLocked());
    }
}

// The clock thread and the node's thread both write this state, so each accessor reads it under
// mutex_.
double FtdiChip::baudRate() const {
    std::lock_guard lock(mutex_);
    return baud_;
}

std::uint16_t FtdiChip::lineProperties() const {
    std::lock_guard lock(mutex_);
    return lineProperties_;
}

std::uint16_t FtdiChip::flowControl() const {
    std::lock_guard lock(mutex_);
    return flowControl_;
}

std::uint8_t FtdiChip::latencyMs() const {
    std::lock_guard lock(mutex_);
    return latencyMs_;
}

// Returns a copy, so the caller can walk it while the chip keeps recording.
std::vector<FtdiChip::Pin2> FtdiChip::pin2History() const {
    std::lock_guard lock(mutex_);
    return pin2History_;
}

std::int64_t FtdiChip::framesSent() const {
    std::lock_guard lock(mutex_);
    return framesSent_;
}

std::int64_t FtdiChip::dataPackets() const {
    std::lock_guard lock(mutex_);
    return dataPackets_;
}

std::int64_t FtdiChip::inTransfers() const {
    std::lock_guard lock(mutex_);
    return inTransfers_;
}

}  // namespace halvenmark::sim::usb
