/*
 * Stands in for the adapter driver with a virtual clock. Every call first passes through begin,
 * which throws SimulatedHang once the clock is past the limit, logs the call when logging is on,
 * returns a queued injected status if there is one, and otherwise rejects a closed adapter or a
 * foreign handle. Write hands the frame to the serial line and queues each reply byte in rx_ with
 * the time it reaches the host. Read takes the bytes ready by its deadline and moves the clock, so
 * time passes only in reads. The setters store the baud rate, latency timer and read time-out that
 * this timing uses.
 */
#include "sim/SimAdapter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace halvenmark::sim {

namespace {

constexpr const char* kSerialLinkDescription = "Halvenmark Serial Link";
constexpr std::int64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

// Formats `value` as "0x" followed by at least `width` upper-case hex digits, zero-padded:
// hex(0x3F, 2) gives "0x3F" and hex(0x40, 4) gives "0x0040".
std::string hex(unsigned value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, value);
    return text;
}

}  // namespace

// The name in each call-log entry, such as "FT_Read(64)"; "FT_?" covers a value outside the
// enumerators.
const char* functionName(FtFunction function) {
    switch (function) {
        case FtFunction::OpenEx:
            return "FT_OpenEx";
        case FtFunction::Close:
            return "FT_Close";
        case FtFunction::Read:
            return "FT_Read";
        case FtFunction::Write:
            return "FT_Write";
        case FtFunction::Purge:
            return "FT_Purge";
        case FtFunction::SetBaudRate:
            return "FT_SetBaudRate";
        case FtFunction::SetBitMode:
            return "FT_SetBitMode";
        case FtFunction::SetFlowControl:
            return "FT_SetFlowControl";
        case FtFunction::SetLatencyTimer:
            return "FT_SetLatencyTimer";
        case FtFunction::SetUSBParameters:
            return "FT_SetUSBParameters";
        case FtFunction::SetDataCharacteristics:
            return "FT_SetDataCharacteristics";
        case FtFunction::SetChars:
            return "FT_SetChars";
        case FtFunction::SetTimeouts:
            return "FT_SetTimeouts";
    }
    return "FT_?";
}

// Each status is appended to the function's queue, so injections add up and are used in order; a
// `times` of zero or less adds nothing.
void SimAdapter::injectStatus(FtFunction function, FtStatus status, int times) {
    for (int i = 0; i < times; ++i) {
        injected_[function].push_back(status);
    }
}

template <typename Describe>
FtStatus SimAdapter::begin(FtFunction function, FtHandle handle, Describe describeArguments) {
    // This check comes first, so even Close throws once the limit has passed; because only Read
    // moves the clock, the throw comes on the call after the read that crossed the limit.
    if (now_ > timeLimit_) {
        throw SimulatedHang{};
    }
    if (logCalls_) {
        calls_.push_back(std::string(functionName(function)) + "(" + describeArguments() + ")");
    }
    // An injected status wins over the handle check and is used up here: even an injected ft::kOk
    // lets a call on a closed adapter through.
    auto found = injected_.find(function);
    if (found != injected_.end() && !found->second.empty()) {
        const FtStatus status = found->second.front();
        found->second.pop_front();
        return status;
    }
    // OpenEx has no handle yet. Every other call needs the adapter open and the handle equal to
    // this object's address, which OpenEx hands out.
    if (function != FtFunction::OpenEx && (!open_ || handle != static_cast<FtHandle>(this))) {
        return ft::kInvalidHandle;
    }
    return ft::kOk;
}

// The line's timing for `count` bytes is count × 10 bits at baudRate_, read at each call, so
// SetBaudRate changes later timings. For example, 4 bytes at 9600 baud are 40 bits, or 4,166,666
// ns. The max with 1 keeps a zero rate from dividing by zero.
SimAdapter::SimAdapter()
    : line_(
          [this](std::size_t count) {
              const std::int64_t bits = static_cast<std::int64_t>(count) * kBitsPerByte;
              return Nanoseconds(bits * 1'000'000'000 / std::max<std::uint32_t>(baudRate_, 1));
          },
          false) {}

FtStatus SimAdapter::OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) {
    // A null description is logged and looked up as an empty string.
    const std::string wanted = description != nullptr ? description : "";
    const FtStatus status =
        begin(FtFunction::OpenEx, nullptr, [&] { return wanted + ", " + std::to_string(flags); });
    if (status != ft::kOk) {
        return status;
    }
    std::string opened;
    std::string serial;
    // Flags other than the two open kinds leave `opened` empty, so the call fails as not found.
    if (flags == ft::kOpenByDescription && attached_.count(wanted) != 0) {
        opened = wanted;
        // The serial of the first adapter of that description, as a listing would show it.
        for (const auto& [number, description] : serials_) {
            if (description == wanted) {
                serial = number;
                break;
            }
        }
    } else if (flags == ft::kOpenBySerialNumber && serials_.count(wanted) != 0) {
        opened = serials_.at(wanted);
        serial = wanted;
    }
    // Opening an adapter that is already open fails as not found, just as an unknown name does.
    if (open_ || opened.empty()) {
        return ft::kDeviceNotFound;
    }
    open_ = true;
    openDescription_ = opened;
    openSerial_ = serial;
    // A setPeerOf entry for this description replaces the line's device and faults. Without one,
    // the line keeps what setPeer and setLineFaults gave it.
    if (const auto peer = peers_.find(opened); peer != peers_.end()) {
        line_.setDevice(peer->second.peer);
        setLineFaults(peer->second.faults);
    }
    line_.setEchoes(opened == kSerialLinkDescription);  // the one-wire line of the Serial Link
    *handle = static_cast<FtHandle>(this);
    return ft::kOk;
}

FtStatus SimAdapter::Close(FtHandle handle) {
    const FtStatus status = begin(FtFunction::Close, handle, [&] { return std::string(); });
    if (status != ft::kOk) {
        return status;
    }
    // Bytes still waiting are dropped, but the clock and peers stay, so a reopen starts with an
    // empty queue at the same virtual time.
    open_ = false;
    rx_.clear();
    return ft::kOk;
}

FtStatus SimAdapter::Write(FtHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                           std::uint32_t* bytesWritten) {
    const FtStatus status =
        begin(FtFunction::Write, handle, [&] { return std::to_string(bytesToWrite); });
    if (status != ft::kOk) {
        return status;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> frame(bytes, bytes + bytesToWrite);
    *bytesWritten = bytesToWrite;
    ++framesSent_;
    // The write does not move the clock. The bytes' time on the wire shows only in the reply's
    // readyAt, which a later Read waits for.
    for (const SerialLine::Burst& burst : line_.send(frame, now_, true)) {
        // Bytes reach the host when the adapter's latency timer runs out after the last of them.
        const Nanoseconds readyAt = burst.lastIn + std::chrono::milliseconds(latencyMs_);
        // Every byte of a burst shares one readyAt. If the burst's last byte arrives at 3 ms and
        // the latency is the default 16 ms, all of them become readable at 19 ms.
        for (const std::uint8_t value : burst.bytes) {
            rx_.push_back({value, readyAt});
        }
    }
    if (logCalls_) {
        writes_.push_back(std::move(frame));
    }
    return ft::kOk;
}

FtStatus SimAdapter::Read(FtHandle handle, void* buffer, std::uint32_t bytesToRead,
                          std::uint32_t* bytesReturned) {
    *bytesReturned = 0;
    const FtStatus status =
        begin(FtFunction::Read, handle, [&] { return std::to_string(bytesToRead); });
    // An injected kIoError still runs the read and returns bytes along with it. Any other failure
    // returns with *bytesReturned left at zero.
    if (status != ft::kOk && status != ft::kIoError) {
        return status;
    }
    // With the default read time-out of 0, only bytes already ready when the read starts count.
    const Nanoseconds deadline = now_ + std::chrono::milliseconds(readTimeoutMs_);
    std::size_t count = 0;
    // Bytes are counted in order, stopping at the first one not ready by the deadline. For
    // example, a request for 4 bytes, all ready at 2 ms, when the clock reads 1 ms, sets the clock
    // to 2 ms. If only 3 are ready under a 100 ms time-out, the read returns 3 and the clock moves
    // to now + 100 ms. A request for 0 bytes also waits out the deadline.
    while (count < bytesToRead && count < rx_.size() && rx_[count].readyAt <= deadline) {
        ++count;
    }
    // The driver returns as soon as it has every byte asked for; otherwise it waits out the read
    // time-out and returns what has come by then.
    now_ = count == bytesToRead && count > 0 ? std::max(now_, rx_[count - 1].readyAt) : deadline;

    // The buffer must hold at least bytesToRead bytes; delivered bytes leave the queue.
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = rx_.front().value;
        rx_.pop_front();
    }
    *bytesReturned = static_cast<std::uint32_t>(count);
    // Either kOk or the injected kIoError.
    return status;
}

FtStatus SimAdapter::Purge(FtHandle handle, std::uint32_t mask) {
    const FtStatus status = begin(FtFunction::Purge, handle, [&] { return std::to_string(mask); });
    if (status != ft::kOk) {
        return status;
    }
    // A line fault can fail the purge, which then leaves the queue untouched. Only the receive bit
    // clears anything, since Write queues nothing outbound.
    if (lineFaults_ != nullptr && lineFaults_->purgeFails()) {
        return ft::kIoError;
    }
    if ((mask & ft::kPurgeRx) != 0) {
        rx_.clear();
    }
    return ft::kOk;
}

FtStatus SimAdapter::SetBaudRate(FtHandle handle, std::uint32_t baudRate) {
    const FtStatus status =
        begin(FtFunction::SetBaudRate, handle, [&] { return std::to_string(baudRate); });
    if (status == ft::kOk) {
        // Kept only on success; it applies to bytes sent by later writes through the line's timing
        // function.
        baudRate_ = baudRate;
    }
    return status;
}

FtStatus SimAdapter::SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
    const FtStatus status =
        begin(FtFunction::SetBitMode, handle, [&] { return hex(mask, 2) + ", " + hex(mode, 2); });
    if (status == ft::kOk) {
        // Only the mask is kept, and bitMode() reports it; the mode is logged but not stored.
        bitMask_ = mask;
    }
    return status;
}

FtStatus SimAdapter::SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon,
                                    std::uint8_t xoff) {
    // Like SetUSBParameters, SetDataCharacteristics and SetChars, this call is only checked and
    // logged and changes nothing in the simulation.
    return begin(FtFunction::SetFlowControl, handle, [&] {
        return hex(flowControl, 4) + ", " + std::to_string(xon) + ", " + std::to_string(xoff);
    });
}

FtStatus SimAdapter::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    const FtStatus status =
        begin(FtFunction::SetLatencyTimer, handle, [&] { return std::to_string(milliseconds); });
    if (status == ft::kOk) {
        latencyMs_ = milliseconds;
    }
    return status;
}

FtStatus SimAdapter::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize,
                                      std::uint32_t outTransferSize) {
    return begin(FtFunction::SetUSBParameters, handle, [&] {
        return std::to_string(inTransferSize) + ", " + std::to_string(outTransferSize);
    });
}

FtStatus SimAdapter::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                            std::uint8_t stopBits, std::uint8_t parity) {
    return begin(FtFunction::SetDataCharacteristics, handle, [&] {
        return std::to_string(wordLength) + ", " + std::to_string(stopBits) + ", " +
               std::to_string(parity);
    });
}

FtStatus SimAdapter::SetChars(FtHandle handle, std::uint8_t eventChar,
                              std::uint8_t eventCharEnabled, std::uint8_t errorChar,
                              std::uint8_t errorCharEnabled) {
    return begin(FtFunction::SetChars, handle, [&] {
        return std::to_string(eventChar) + ", " + std::to_string(eventCharEnabled) + ", " +
               std::to_string(errorChar) + ", " + std::to_string(errorCharEnabled);
    });
}

FtStatus SimAdapter::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs,
                                 std::uint32_t writeTimeoutMs) {
    const FtStatus status = begin(FtFunction::SetTimeouts, handle, [&] {
        return std::to_string(readTimeoutMs) + ", " + std::to_string(writeTimeoutMs);
    });
    if (status == ft::kOk) {
        // Only the read time-out is kept: it sets how far a read that comes up short moves the
        // clock.
        readTimeoutMs_ = readTimeoutMs;
    }
    return status;
}

}  // namespace halvenmark::sim
