#include "sim/RouteCoverage.h"

#include <algorithm>

namespace halvenmark::sim {

namespace {

// Where each family's flash writes, in device bytes, from the description of the families and
// not from the updater's route tables: a fault in those shows as memory that is not the image.
using Ranges = std::vector<std::pair<int, int>>;

// Receivers and transmitter modules of the default family: the upper section, then the lower.
const Ranges kDefault{{0x1800, 0x1FFF}, {0x0000, 0x17FF}};
// Image 105: the upper area, the main area from word 0x0010, the middle area.
const Ranges k105{{0x1800, 0x1FFF}, {0x0020, 0x0FFF}, {0x1000, 0x17FF}};
const Ranges k8KiB{{0x0C00, 0x1FFF}};
const Ranges k16KiB{{0x0C00, 0x3FFF}};
const Ranges kExpander{{0x0800, 0x3FFF}};
// The expanders' loader area, for versions up to 1.7 (not on the Tandem A V2, image 400).
constexpr std::pair<int, int> kLoaderArea{0x0100, 0x07FF};
constexpr std::uint8_t kLastVersionWithLoaderArea = 0x17;
// Image 105 keeps the device's own first data byte at word 0x0010 and those at 0x0018 and 0x001C.
constexpr int kKeptByte = 0x20;
constexpr std::pair<int, int> kKeptRun{0x30, 0x3F};

bool isExpanderImage(std::int16_t imageId) {
    return imageId == 300 || imageId == 301 || imageId == 302 || imageId == 400;
}

}  // namespace

std::vector<std::pair<int, int>> routeByteRanges(std::int16_t imageId,
                                                 std::uint8_t installedVersion) {
    switch (imageId) {
        case 105:
            return k105;
        case 106:
        case 108:
            return k8KiB;
        case 107:
            return k16KiB;
        default:
            break;
    }
    if (!isExpanderImage(imageId)) {
        return kDefault;
    }
    Ranges ranges = kExpander;
    if (imageId != 400 && installedVersion <= kLastVersionWithLoaderArea) {
        ranges.push_back(kLoaderArea);
    }
    return ranges;
}

std::vector<int> preservedBytes(std::int16_t imageId) {
    std::vector<int> bytes;
    if (imageId == 105) {
        bytes.push_back(kKeptByte);
        for (int at = kKeptRun.first; at <= kKeptRun.second; ++at) {
            bytes.push_back(at);
        }
    }
    return bytes;
}

bool routeWroteImage(const DeviceLoader& device, std::span<const std::uint8_t> image,
                     std::int16_t imageId, std::uint8_t installedVersion) {
    std::vector<bool> kept(image.size(), false);
    for (int offset : preservedBytes(imageId)) {
        kept[static_cast<std::size_t>(offset)] = true;
    }
    for (const auto& [first, last] : routeByteRanges(imageId, installedVersion)) {
        for (int offset = first; offset <= last; ++offset) {
            const auto at = static_cast<std::size_t>(offset);
            if (at >= device.memory().size() || at >= image.size()) {
                return false;
            }
            const std::uint8_t expected = kept[at] ? device.initialMemory()[at] : image[at];
            if (device.memory()[at] != expected) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace halvenmark::sim
