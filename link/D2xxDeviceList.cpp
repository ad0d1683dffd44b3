/*
 * Lists the devices the D2XX library sees by loading the library for this call only, resolving its
 * two listing calls, asking for the count and then the nodes, and turning each node into a
 * D2xxListedDevice. A missing library or call, or a nonzero status, yields nullopt with the reason
 * in `why`; a count of zero yields an empty list without the second call.
 */
#include "link/D2xxDeviceList.h"

#include <cstring>

#include "link/D2xxApi.h"
#include "link/DynamicLibrary.h"

namespace halvenmark {

namespace {

// The node's character fields have a fixed width and may fill it without a terminator, so the
// length is capped at the field's size.
std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

std::optional<std::vector<D2xxListedDevice>> listD2xxDevices(const std::string& libraryName,
                                                             std::string& why) {
    const DynamicLibrary library(libraryName);
    if (!library.isLoaded()) {
        why = libraryName + " cannot be loaded";
        return std::nullopt;
    }
    const auto create =
        reinterpret_cast<d2xx::CreateDeviceInfoListFn>(library.symbol("FT_CreateDeviceInfoList"));
    const auto get =
        reinterpret_cast<d2xx::GetDeviceInfoListFn>(library.symbol("FT_GetDeviceInfoList"));
    if (create == nullptr || get == nullptr) {
        why = libraryName +
              " lacks its listing calls (FT_CreateDeviceInfoList, FT_GetDeviceInfoList)";
        return std::nullopt;
    }
    std::uint32_t count = 0;
    std::vector<D2xxListedDevice> devices;
    if (const d2xx::Status status = create(&count); status != 0) {
        why = "FT_CreateDeviceInfoList failed with status " + std::to_string(status);
        return std::nullopt;
    }
    if (count == 0) {
        return devices;
    }
    // The vector is sized from the first call and passed with its count; the second call may
    // rewrite `count`.
    std::vector<d2xx::DeviceListNode> nodes(count);
    if (const d2xx::Status status = get(nodes.data(), &count); status != 0) {
        why = "FT_GetDeviceInfoList failed with status " + std::to_string(status);
        return std::nullopt;
    }
    // Bounded by nodes.size() too, so a count the second call reports larger than the allocation
    // cannot index past the vector.
    for (std::uint32_t i = 0; i < count && i < nodes.size(); ++i) {
        const d2xx::DeviceListNode& node = nodes[i];
        // The id splits at bit 16: 0x12345678 gives vendor 0x1234 and product 0x5678.
        devices.push_back({field(node.description, sizeof node.description),
                           field(node.serialNumber, sizeof node.serialNumber),
                           static_cast<std::uint16_t>(node.id >> 16),
                           static_cast<std::uint16_t>(node.id & 0xFFFF),
                           (node.flags & d2xx::kDeviceOpened) != 0});
    }
    return devices;
}

}  // namespace halvenmark
