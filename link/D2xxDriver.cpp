/*
 * Implements FtDriver over the D2XX library loaded at run time. load resolves each required call
 * into a d2xx::Functions table and refuses the library when any call is absent, naming the first
 * one missing; FT_GetDeviceInfo is optional and stays null when absent. The driver owns the
 * DynamicLibrary, which keeps the resolved pointers usable for its lifetime. Each FtDriver method
 * passes its arguments unchanged to the matching pointer and returns its status.
 */
#include "link/D2xxDriver.h"

#include <algorithm>
#include <utility>

namespace halvenmark {

namespace {

// Resolves one exported call; false when the library lacks it.
template <typename Fn>
bool resolve(const DynamicLibrary& library, const char* name, Fn& out) {
    // `out` is assigned even when the symbol is absent, leaving it null.
    void* address = library.symbol(name);
    out = reinterpret_cast<Fn>(address);
    return address != nullptr;
}

}  // namespace

const char* D2xxDriver::defaultLibraryName() {
#if defined(_WIN32)
    return "ftd2xx.dll";
#elif defined(__APPLE__)
    return "libftd2xx.dylib";
#else
    return "libftd2xx.so";
#endif
}

// whyNot takes the library's own problem text, which is left empty when the file is simply not
// found.
std::unique_ptr<D2xxDriver> D2xxDriver::load(const std::string& libraryName, std::string* whyNot) {
    DynamicLibrary library(libraryName);
    if (!library.isLoaded()) {
        if (whyNot != nullptr) {
            *whyNot = library.problem();
        }
        return nullptr;
    }
    d2xx::Functions fn;
    // Every call the updater makes, each with the name the library exports it by.
    const std::pair<const char*, bool> calls[] = {
        {"FT_OpenEx", resolve(library, "FT_OpenEx", fn.openEx)},
        {"FT_Close", resolve(library, "FT_Close", fn.close)},
        {"FT_Read", resolve(library, "FT_Read", fn.read)},
        {"FT_Write", resolve(library, "FT_Write", fn.write)},
        {"FT_Purge", resolve(library, "FT_Purge", fn.purge)},
        {"FT_SetBaudRate", resolve(library, "FT_SetBaudRate", fn.setBaudRate)},
        {"FT_SetBitMode", resolve(library, "FT_SetBitMode", fn.setBitMode)},
        {"FT_SetFlowControl", resolve(library, "FT_SetFlowControl", fn.setFlowControl)},
        {"FT_SetLatencyTimer", resolve(library, "FT_SetLatencyTimer", fn.setLatencyTimer)},
        {"FT_SetUSBParameters", resolve(library, "FT_SetUSBParameters", fn.setUSBParameters)},
        {"FT_SetDataCharacteristics",
         resolve(library, "FT_SetDataCharacteristics", fn.setDataCharacteristics)},
        {"FT_SetChars", resolve(library, "FT_SetChars", fn.setChars)},
        {"FT_SetTimeouts", resolve(library, "FT_SetTimeouts", fn.setTimeouts)},
    };
    for (const auto& [name, found] : calls) {
        if (!found) {
            if (whyNot != nullptr) {
                *whyNot = std::string("it is too old: it has no ") + name;
            }
            return nullptr;
        }
    }
    // The result is ignored: a missing FT_GetDeviceInfo only makes serialOf return an empty
    // string.
    resolve(library, "FT_GetDeviceInfo", fn.getDeviceInfo);
    // The constructor is private, so the object is created with new inside this member rather than
    // through make_unique.
    return std::unique_ptr<D2xxDriver>(new D2xxDriver(std::move(library), fn));
}

std::string D2xxDriver::serialOf(FtHandle handle) const {
    if (fn_.getDeviceInfo == nullptr) {
        return "";
    }
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    // Each buffer is one longer than the library's field and zeroed, so it still ends in a zero
    // when the library fills all 16 or 64 bytes.
    char serial[16 + 1] = {};  // the library fills 16 bytes, a terminator among them
    char description[64 + 1] = {};
    if (fn_.getDeviceInfo(handle, &type, &id, serial, description, nullptr) != ft::kOk) {
        return "";
    }
    // Stops at the first zero within the 16 bytes, so the terminator and anything after it are
    // dropped.
    return std::string(serial, std::find(serial, serial + 16, '\0'));
}

FtStatus D2xxDriver::OpenEx(const char* description, std::uint32_t flags, FtHandle* handle) {
    // The library takes the description through a non-const pointer and does not write it.
    return fn_.openEx(const_cast<char*>(description), flags, handle);
}

FtStatus D2xxDriver::Close(FtHandle handle) {
    return fn_.close(handle);
}

FtStatus D2xxDriver::Read(FtHandle handle, void* buffer, std::uint32_t bytesToRead,
                          std::uint32_t* bytesReturned) {
    return fn_.read(handle, buffer, bytesToRead, bytesReturned);
}

FtStatus D2xxDriver::Write(FtHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                           std::uint32_t* bytesWritten) {
    // Declared non-const by the vendor; the library only reads the buffer.
    return fn_.write(handle, const_cast<void*>(buffer), bytesToWrite, bytesWritten);
}

// Like the other forwarding methods, this relies on load having refused any library that lacks the
// call, so the pointer is never null here.
FtStatus D2xxDriver::Purge(FtHandle handle, std::uint32_t mask) {
    return fn_.purge(handle, mask);
}

FtStatus D2xxDriver::SetBaudRate(FtHandle handle, std::uint32_t baudRate) {
    return fn_.setBaudRate(handle, baudRate);
}

FtStatus D2xxDriver::SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
    return fn_.setBitMode(handle, mask, mode);
}

FtStatus D2xxDriver::SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon,
                                    std::uint8_t xoff) {
    return fn_.setFlowControl(handle, flowControl, xon, xoff);
}

FtStatus D2xxDriver::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    return fn_.setLatencyTimer(handle, milliseconds);
}

FtStatus D2xxDriver::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize,
                                      std::uint32_t outTransferSize) {
    return fn_.setUSBParameters(handle, inTransferSize, outTransferSize);
}

FtStatus D2xxDriver::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                            std::uint8_t stopBits, std::uint8_t parity) {
    return fn_.setDataCharacteristics(handle, wordLength, stopBits, parity);
}

FtStatus D2xxDriver::SetChars(FtHandle handle, std::uint8_t eventChar,
                              std::uint8_t eventCharEnabled, std::uint8_t errorChar,
                              std::uint8_t errorCharEnabled) {
    return fn_.setChars(handle, eventChar, eventCharEnabled, errorChar, errorCharEnabled);
}

FtStatus D2xxDriver::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs,
                                 std::uint32_t writeTimeoutMs) {
    return fn_.setTimeouts(handle, readTimeoutMs, writeTimeoutMs);
}

}  // namespace halvenmark
