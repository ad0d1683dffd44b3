/*
 * Declares the libftdi1 backend of FtDriver, which serves every FT_* call through a LibftdiApi
 * reference it does not own. Each open adapter is a Connection owned by connections_. Its address
 * doubles as the FtHandle, and it carries the per-handle settings libftdi cannot keep itself. find
 * and status are the shared lookup and result mapping that the calls go through.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "link/FtDriver.h"
#include "link/LibftdiApi.h"

namespace halvenmark {

// The FT_* calls mapped onto libftdi1. libftdi has no blocking read with a time-out, so
// Read is emulated: it collects bytes until it has them all or the read time-out has run out.
class LibftdiDriver : public FtDriver {
  public:
    // Holds only a reference: the api must outlive the driver, since the destructor still calls it
    // to close open adapters.
    explicit LibftdiDriver(LibftdiApi& api) : api_(api) {}
    ~LibftdiDriver() override;

    std::string_view backendOf(FtHandle) const override { return "libftdi1"; }
    std::string serialOf(FtHandle handle) const override;
    FtStatus OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) override;
    FtStatus Close(FtHandle handle) override;
    FtStatus Read(FtHandle handle, void* buffer, std::uint32_t bytesToRead,
                  std::uint32_t* bytesReturned) override;
    FtStatus Write(FtHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten) override;
    FtStatus Purge(FtHandle handle, std::uint32_t mask) override;
    FtStatus SetBaudRate(FtHandle handle, std::uint32_t baudRate) override;
    FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    FtStatus SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon,
                            std::uint8_t xoff) override;
    FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    FtStatus SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize,
                              std::uint32_t outTransferSize) override;
    FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                    std::uint8_t parity) override;
    FtStatus SetChars(FtHandle handle, std::uint8_t eventChar, std::uint8_t eventCharEnabled,
                      std::uint8_t errorChar, std::uint8_t errorCharEnabled) override;
    FtStatus SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs,
                         std::uint32_t writeTimeoutMs) override;

  private:
    struct Connection {
        LibftdiApi::Context context = nullptr;
        // Read time-out in ms. It stays 0 until SetTimeouts, which makes Read try once and return.
        std::uint32_t readTimeoutMs = 0;
        // The latency Read assumes when pacing empty reads, until SetLatencyTimer succeeds.
        std::uint8_t latencyMs = 16;
        // The serial read at open time, returned by serialOf.
        std::string serial;
    };

    Connection* find(FtHandle handle);
    static FtStatus status(int result);

    LibftdiApi& api_;
    // A std::map of unique_ptr keeps each Connection at a fixed address while others are added or
    // erased, which the handles rely on.
    std::map<FtHandle, std::unique_ptr<Connection>> connections_;
};

}  // namespace halvenmark
