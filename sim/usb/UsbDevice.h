#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halvenmark::sim::usb {

// The eight bytes that open a control transfer.
struct SetupPacket {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;

    bool deviceToHost() const { return (requestType & 0x80) != 0; }
    bool isVendor() const { return (requestType & 0x60) == 0x40; }
};

// The answer to a control transfer: the data of an IN request, or a stall (the request refused).
struct ControlAnswer {
    bool stall = false;
    std::vector<std::uint8_t> data;
};

using UrbId = std::uint64_t;

// Where a device hands back the bulk IN transfers it answers later.
class InCompletion {
  public:
    virtual ~InCompletion() = default;
    virtual void completeIn(UrbId id, std::vector<std::uint8_t> bytes) = 0;
    // The device stopped before it answered: the transfer ends as on a device gone.
    virtual void abandonIn(UrbId id) = 0;
};

// A USB device as its usbfs node reaches it: control transfers and bulk transfers, the IN ones
// answered when the device has something to send. Calls may come from any thread.
class UsbDevice {
  public:
    virtual ~UsbDevice() = default;
    virtual ControlAnswer control(const SetupPacket& setup,
                                  std::span<const std::uint8_t> dataOut) = 0;
    virtual void bulkOut(std::span<const std::uint8_t> data) = 0;
    // A bulk IN transfer of up to `length` bytes, answered through `sink`, from the device's own
    // thread or, by a device that has stopped, from inside this call (whose caller holds no lock
    // the sink takes).
    virtual void bulkIn(UrbId id, int length, InCompletion& sink) = 0;
    // The host gave up on an IN transfer, or the device left the bus: it is not answered. Gives
    // the packets it already carried (a cancelled transfer keeps them, as on a real bus), or
    // nothing when the transfer is no longer the device's: its completion is then on its way.
    virtual std::optional<std::vector<std::uint8_t>> cancelIn(UrbId id) = 0;
};

}  // namespace halvenmark::sim::usb
