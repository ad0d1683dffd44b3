// A stand-in for the vendor's D2XX library: the FT_* calls the updater makes, exported with
// the vendor's names and calling convention, answered by the simulated adapter. Extra exports
// let a test attach adapters and queue replies.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "link/D2xxApi.h"
#include "sim/ScriptedPeer.h"
#include "sim/SimAdapter.h"

#ifdef _WIN32
// extern "C" keeps the names unmangled, so a loader that looks up FT_Close and the others by their
// plain names finds them; dllexport puts them in the DLL's export table.
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps these symbols exported even when the rest of the build hides symbols by
// default.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using halvenmark::d2xx::Handle;
using halvenmark::d2xx::Status;

namespace {

// Process-wide state shared by every export. The constructor connects the scripted peer to the
// adapter before any FT_* call can reach the adapter.
struct StandIn {
    StandIn() { adapter.setPeer(&peer); }
    halvenmark::sim::SimAdapter adapter;
    halvenmark::sim::ScriptedPeer peer;
    // The listing calls read descriptions from this vector, not from the adapter; attaching one
    // description twice lists it twice.
    std::vector<std::string> attached;  // for the device listing, in the order attached
    // 0 lets the listing calls succeed; any other value is returned as-is by both listing calls
    // until it is set back to 0.
    Status listingStatus = 0;
};

// A function-local static, built on first use, so whichever export runs first, every export works
// on this one instance.
StandIn& standIn() {
    static StandIn instance;
    return instance;
}

halvenmark::sim::SimAdapter& sim() {
    return standIn().adapter;
}

}  // namespace

// Adds the description to the simulated adapter first and to the listing second, so both see every
// attached adapter.
STANDIN_EXPORT void StandIn_Attach(const char* description) {
    sim().attach(description);
    standIn().attached.emplace_back(description);
}

// A test sets this back to 0 after its failing call, because the state outlives the test.
STANDIN_EXPORT void StandIn_FailListing(Status status) {
    standIn().listingStatus = status;
}

// reply must be a null-terminated string; it is handed to the peer as a view.
STANDIN_EXPORT void StandIn_QueueReply(const char* reply) {
    standIn().peer.queue(std::string_view(reply));
}

// The number of calls the simulated adapter has recorded, narrowed to 32 bits for the C signature.
STANDIN_EXPORT std::uint32_t StandIn_CallCount() {
    return static_cast<std::uint32_t>(sim().calls().size());
}

// arg is passed on as a C string whatever flags says; the simulated adapter decides how flags
// choose a match.
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_OpenEx(void* arg, std::uint32_t flags,
                                                     Handle* handle) {
    return sim().OpenEx(static_cast<const char*>(arg), flags, handle);
}
// This and each FT_* call below pass their arguments unchanged to the simulated adapter's call of
// the same name and return its status.
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_Close(Handle h) {
    return sim().Close(h);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_Read(Handle h, void* b, std::uint32_t n,
                                                   std::uint32_t* r) {
    return sim().Read(h, b, n, r);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_Write(Handle h, void* b, std::uint32_t n,
                                                    std::uint32_t* w) {
    return sim().Write(h, b, n, w);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_Purge(Handle h, std::uint32_t mask) {
    return sim().Purge(h, mask);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetBaudRate(Handle h, std::uint32_t baud) {
    return sim().SetBaudRate(h, baud);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetBitMode(Handle h, std::uint8_t mask,
                                                         std::uint8_t mode) {
    return sim().SetBitMode(h, mask, mode);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetFlowControl(Handle h, std::uint16_t flow,
                                                             std::uint8_t xon, std::uint8_t xoff) {
    return sim().SetFlowControl(h, flow, xon, xoff);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetLatencyTimer(Handle h, std::uint8_t ms) {
    return sim().SetLatencyTimer(h, ms);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetUSBParameters(Handle h, std::uint32_t in,
                                                               std::uint32_t out) {
    return sim().SetUSBParameters(h, in, out);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetDataCharacteristics(Handle h, std::uint8_t bits,
                                                                     std::uint8_t stop,
                                                                     std::uint8_t parity) {
    return sim().SetDataCharacteristics(h, bits, stop, parity);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetChars(Handle h, std::uint8_t ev, std::uint8_t evOn,
                                                       std::uint8_t er, std::uint8_t erOn) {
    return sim().SetChars(h, ev, evOn, er, erOn);
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_SetTimeouts(Handle h, std::uint32_t readMs,
                                                          std::uint32_t writeMs) {
    return sim().SetTimeouts(h, readMs, writeMs);
}

// The listing: every attached adapter as an FT232R with a made-up serial; none open elsewhere.
// StandIn_FailListing makes its calls fail with that status.
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL FT_CreateDeviceInfoList(std::uint32_t* count) {
    // The failure set by StandIn_FailListing wins before count is written, so the caller's count
    // is left untouched.
    if (standIn().listingStatus != 0) {
        return standIn().listingStatus;
    }
    *count = static_cast<std::uint32_t>(standIn().attached.size());
    return 0;
}
STANDIN_EXPORT Status HALVENMARK_D2XX_CALL
FT_GetDeviceInfoList(halvenmark::d2xx::DeviceListNode* nodes, std::uint32_t* count) {
    // The same injected failure as FT_CreateDeviceInfoList, so a caller that gets past the first
    // listing call can still be made to fail here.
    if (standIn().listingStatus != 0) {
        return standIn().listingStatus;
    }
    const auto& attached = standIn().attached;
    *count = static_cast<std::uint32_t>(attached.size());
    // nodes must have room for every attached adapter; the caller takes that number from
    // FT_CreateDeviceInfoList.
    for (std::size_t i = 0; i < attached.size(); ++i) {
        // Zeroing first leaves every field not set below at 0, including the flags that would mark
        // an adapter as open elsewhere, and leaves the last byte of description zero.
        nodes[i] = {};
        // Vendor 0x0403 sits in the high 16 bits and product 0x6001 in the low 16 bits; the
        // listing test reads them back as vendorId and productId.
        nodes[i].id = 0x04036001;
        // A 1-based index, zero-padded to six digits: the third adapter gets "SI000003"; snprintf
        // cuts the text to the field and always terminates it.
        std::snprintf(nodes[i].serialNumber, sizeof nodes[i].serialNumber, "SI%06zu", i + 1);
        // At most one byte less than the field is copied, so the zero left by the reset above
        // still ends a description that is too long.
        std::strncpy(nodes[i].description, attached[i].c_str(), sizeof nodes[i].description - 1);
    }
    return 0;
}
