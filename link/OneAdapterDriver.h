#pragma once

#include <string>

#include "link/FtDriver.h"

namespace halvenmark {

// A driver that opens one adapter alone: an open of any other description finds nothing, so
// that the link's search for the first adapter in its order meets only this one. The link opens
// by description; where the adapter's serial number is known, it is opened by that instead, so
// that of two adapters of one kind the one meant is opened. Every other call goes to the driver
// beneath as it is.
class OneAdapterDriver : public FtDriver {
  public:
    OneAdapterDriver(FtDriver& driver, std::string description, std::string serial)
        : driver_(driver), description_(std::move(description)), serial_(std::move(serial)) {}

    std::string_view backendOf(FtHandle handle) const override { return driver_.backendOf(handle); }
    std::string serialOf(FtHandle handle) const override { return driver_.serialOf(handle); }
    FtStatus OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) override {
        if (description == nullptr || description_ != description) {
            return ft::kDeviceNotFound;
        }
        if (!serial_.empty() && flags == ft::kOpenByDescription) {
            return driver_.OpenEx(serial_.c_str(), ft::kOpenBySerialNumber, handle);
        }
        return driver_.OpenEx(description, flags, handle);
    }
    FtStatus Close(FtHandle handle) override { return driver_.Close(handle); }
    FtStatus Read(FtHandle handle, void* buffer, std::uint32_t bytesToRead,
                  std::uint32_t* bytesReturned) override {
        return driver_.Read(handle, buffer, bytesToRead, bytesReturned);
    }
    FtStatus Write(FtHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten) override {
        return driver_.Write(handle, buffer, bytesToWrite, bytesWritten);
    }
    FtStatus Purge(FtHandle handle, std::uint32_t mask) override {
        return driver_.Purge(handle, mask);
    }
    FtStatus SetBaudRate(FtHandle handle, std::uint32_t baudRate) override {
        return driver_.SetBaudRate(handle, baudRate);
    }
    FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override {
        return driver_.SetBitMode(handle, mask, mode);
    }
    FtStatus SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon,
                            std::uint8_t xoff) override {
        return driver_.SetFlowControl(handle, flowControl, xon, xoff);
    }
    FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override {
        return driver_.SetLatencyTimer(handle, milliseconds);
    }
    FtStatus SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize,
                              std::uint32_t outTransferSize) override {
        return driver_.SetUSBParameters(handle, inTransferSize, outTransferSize);
    }
    FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                    std::uint8_t parity) override {
        return driver_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
    }
    FtStatus SetChars(FtHandle handle, std::uint8_t eventChar, std::uint8_t eventCharEnabled,
                      std::uint8_t errorChar, std::uint8_t errorCharEnabled) override {
        return driver_.SetChars(handle, eventChar, eventCharEnabled, errorChar, errorCharEnabled);
    }
    FtStatus SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs,
                         std::uint32_t writeTimeoutMs) override {
        return driver_.SetTimeouts(handle, readTimeoutMs, writeTimeoutMs);
    }

  private:
    FtDriver& driver_;
    std::string description_;
    std::string serial_;
};

}  // namespace halvenmark
