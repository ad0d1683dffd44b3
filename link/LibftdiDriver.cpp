/*
 * Implements the FT_* calls on libftdi1 through a LibftdiApi, keeping one Connection per open
 * adapter in connections_. Each Connection is keyed by its own address, which is also the handle
 * handed out. OpenEx searches the attached devices for a matching product string or serial and
 * opens the first match that opens. Every other call looks the handle up with find and answers
 * kInvalidHandle for an unknown one. Settings libftdi cannot hold (read time-out, latency for
 * pacing) are stored on the Connection and used by Read, which loops on libftdi reads until the
 * buffer is full or the time-out passes.
 */
#include "link/LibftdiDriver.h"

#include <algorithm>
#include <string>

namespace halvenmark {

// Closes and frees every adapter still open, so a handle never passed to Close does not keep
// holding its device.
LibftdiDriver::~LibftdiDriver() {
    for (auto& [handle, connection] : connections_) {
        api_.close(connection->context);
        api_.freeContext(connection->context);
    }
}

// Any negative libftdi result maps to kIoError; zero and positive counts both count as success.
FtStatus LibftdiDriver::status(int result) {
    return result < 0 ? ft::kIoError : ft::kOk;
}

LibftdiDriver::Connection* LibftdiDriver::find(FtHandle handle) {
    auto found = connections_.find(handle);
    return found == connections_.end() ? nullptr : found->second.get();
}

FtStatus LibftdiDriver::OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) {
    // Only open-by-serial and open-by-description are accepted; any other flag, or a null
    // description, fails before a context is made.
    const bool bySerial = flags == ft::kOpenBySerialNumber;
    if ((flags != ft::kOpenByDescription && !bySerial) || description == nullptr) {
        return ft::kInvalidParameter;
    }
    const std::string wanted(description);
    LibftdiApi::Context context = api_.newContext();
    if (context == nullptr) {
        return ft::kInsufficientResources;
    }
    std::vector<LibftdiApi::Device> devices;
    bool opened = false;
    std::string serial;
    // findAll returns a count; zero or a negative result skips the search and ends in
    // kDeviceNotFound.
    if (api_.findAll(context, devices) > 0) {
        for (LibftdiApi::Device device : devices) {
            std::string product;
            // A device that cannot be opened (busy, no permission) fails here: skip it.
            const int result = api_.deviceStrings(context, device, product, serial);
            // An exact match against the serial or the product string, chosen by flags; the first
            // matching device that opens wins, and later matches are not tried.
            if (result < 0 || (bySerial ? serial : product) != wanted) {
                continue;
            }
            if (api_.openDevice(context, device) == 0) {
                opened = true;
                break;
            }
        }
    }
    // The device list is freed whichever way the search ended; an opened device stays reachable
    // through the context.
    api_.freeDeviceList(context);
    if (!opened) {
        api_.freeContext(context);
        return ft::kDeviceNotFound;
    }
    auto connection = std::make_unique<Connection>();
    connection->context = context;
    connection->serial = serial;
    *handle = connection.get();
    connections_[*handle] = std::move(connection);
    return ft::kOk;
}

std::string LibftdiDriver::serialOf(FtHandle handle) const {
    const auto found = connections_.find(handle);
    return found == connections_.end() ? "" : found->second->serial;
}

FtStatus LibftdiDriver::Close(FtHandle handle) {
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    api_.close(connection->context);
    api_.freeContext(connection->context);
    // Erasing destroys the Connection, so the handle must not be used after this.
    connections_.erase(handle);
    return ft::kOk;
}

FtStatus LibftdiDriver::Read(FtHandle handle, void* buffer, std::uint32_t bytesToRead,
                             std::uint32_t* bytesReturned) {
    *bytesReturned = 0;
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Floored at 1 ms, so a latency timer set to 0 still gives a non-zero pacing interval.
    const auto latency = std::chrono::milliseconds(std::max<int>(connection->latencyMs, 1));
    // The deadline is fixed once per call. With the default time-out of 0, the loop makes exactly
    // one read attempt and returns whatever it got.
    const auto deadline = api_.now() + std::chrono::milliseconds(connection->readTimeoutMs);
    std::uint32_t received = 0;
    while (received < bytesToRead) {
        const auto before = api_.now();
        const int result = api_.readData(connection->context, out + received,
                                         static_cast<int>(bytesToRead - received));
        if (result < 0) {
            *bytesReturned = received;
            return ft::kIoError;
        }
        received += static_cast<std::uint32_t>(result);
        const auto after = api_.now();
        // Ends once the buffer is full or the deadline has passed, even when the last read brought
        // data.
        if (received >= bytesToRead || after >= deadline) {
            break;
        }
        // An empty read normally waits for the chip's latency timer. One that came back much
        // faster (data buffered elsewhere, a quick chip) is followed by a short sleep so that
        // the loop never spins; the sleep never runs past the deadline.
        if (result == 0 && after - before < latency / 2) {
            // Example: with the default 16 ms latency, an empty read that came back within 8 ms
            // sleeps min(16 ms, time left). With 5 ms left before the deadline, it sleeps 5 ms.
            api_.sleepFor(std::min<std::chrono::microseconds>(
                latency, std::chrono::duration_cast<std::chrono::microseconds>(deadline - after)));
        }
    }
    *bytesReturned = received;
    // Running out of time is not an error: kOk with bytesReturned below bytesToRead marks a short
    // read.
    return ft::kOk;
}

FtStatus LibftdiDriver::Write(FtHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                              std::uint32_t* bytesWritten) {
    *bytesWritten = 0;
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    const int result = api_.writeData(connection->context, static_cast<const std::uint8_t*>(buffer),
                                      static_cast<int>(bytesToWrite));
    // A negative result leaves bytesWritten at 0; otherwise the count libftdi reports is passed
    // back as it is.
    if (result < 0) {
        return ft::kIoError;
    }
    *bytesWritten = static_cast<std::uint32_t>(result);
    return ft::kOk;
}

FtStatus LibftdiDriver::Purge(FtHandle handle, std::uint32_t mask) {
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    if (mask != ft::kPurgeBoth) {
        return ft::kInvalidParameter;  // the updater only ever purges both buffers
    }
    return status(api_.purgeBoth(connection->context));
}

FtStatus LibftdiDriver::SetBaudRate(FtHandle handle, std::uint32_t baudRate) {
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    // With a bit-bang mode on, libftdi programs four times the requested rate; the line must
    // run at the rate asked for, so the flag is cleared around the call.
    const bool bitbang = api_.bitbangEnabled(connection->context);
    api_.setBitbangEnabled(connection->context, false);
    const int result = api_.setBaudRate(connection->context, static_cast<int>(baudRate));
    api_.setBitbangEnabled(connection->context, bitbang);
    // The flag is restored before the result is checked, so a failed rate change still leaves
    // bit-bang mode as it was. Any failure is reported as kInvalidBaudRate.
    return result < 0 ? ft::kInvalidBaudRate : ft::kOk;
}

FtStatus LibftdiDriver::SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
    Connection* connection = find(handle);
    return connection == nullptr ? ft::kInvalidHandle
                                 : status(api_.setBitmode(connection->context, mask, mode));
}

// libftdi's flow-control values equal the vendor's (RTS/CTS 0x0100, none 0).
FtStatus LibftdiDriver::SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t,
                                       std::uint8_t) {
    Connection* connection = find(handle);
    return connection == nullptr ? ft::kInvalidHandle
                                 : status(api_.setFlowControl(connection->context, flowControl));
}

FtStatus LibftdiDriver::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    const int result = api_.setLatencyTimer(connection->context, milliseconds);
    // The stored latency changes only when the chip accepted it, so Read paces against the timer
    // actually in force.
    if (result == 0) {
        connection->latencyMs = milliseconds;
    }
    return status(result);
}

FtStatus LibftdiDriver::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize,
                                         std::uint32_t) {
    Connection* connection = find(handle);
    // Only the in-transfer size maps onto libftdi, as its read chunk size; the out size is
    // ignored.
    return connection == nullptr
               ? ft::kInvalidHandle
               : status(api_.setReadChunkSize(connection->context, inTransferSize));
}

FtStatus LibftdiDriver::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                               std::uint8_t stopBits, std::uint8_t parity) {
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    // Any other combination is rejected without touching the adapter; libftdi then gets one fixed
    // 8N1 call.
    if (wordLength != ft::kBits8 || stopBits != ft::kStopBits1 || parity != ft::kParityNone) {
        return ft::kInvalidParameter;  // the only line format the adapters use
    }
    return status(api_.setLineProperty8N1(connection->context));
}

FtStatus LibftdiDriver::SetChars(FtHandle handle, std::uint8_t, std::uint8_t eventCharEnabled,
                                 std::uint8_t, std::uint8_t errorCharEnabled) {
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    if (eventCharEnabled != 0 || errorCharEnabled != 0) {
        return ft::kInvalidParameter;  // the updater only ever disables both
    }
    // Both disables run even if the first fails. The smaller result is negative whenever either
    // failed, so status() then reports kIoError.
    const int event = api_.disableEventChar(connection->context);
    const int error = api_.disableErrorChar(connection->context);
    return status(std::min(event, error));
}

FtStatus LibftdiDriver::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t) {
    Connection* connection = find(handle);
    if (connection == nullptr) {
        return ft::kInvalidHandle;
    }
    // Nothing is sent to the chip: the read time-out is only kept for Read's deadline, and the
    // write time-out is ignored.
    connection->readTimeoutMs = readTimeoutMs;
    return ft::kOk;
}

}  // namespace halvenmark
