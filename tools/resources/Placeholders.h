#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ResourceStore.h"

namespace halvenmark::tools {

// One file of the placeholder store.
struct PlaceholderFile {
    ResourceType type;
    int id;
    std::string relativePath;  // under resources/
    std::vector<std::uint8_t> bytes;
};

// The version code a placeholder firmware image carries.
std::uint8_t placeholderVersion(int imageId);
// The version code a test product image carries: another than the placeholder's.
std::uint8_t testProductVersion(int imageId);

// What marks a set of images as what it is: a word in its repeated text ("PLACEHOLDER"), what it
// is for, and the version code each firmware image carries.
struct ImageMarking {
    std::string_view word;
    std::string_view use;
    std::uint8_t (*version)(int imageId);
};

extern const ImageMarking kPlaceholderMarking;
// Images that stand for the product's in tests (a firmware pack, the maker's program): not the
// placeholders' bytes, so that a test sees which were written.
extern const ImageMarking kTestProductMarking;

// The firmware image `imageId` of a set as a device is to hold it, before it is stored: what a
// flash must leave in the device, known without the updater's decoding.
std::vector<std::uint8_t> firmwareImage(int imageId, const ImageMarking& marking);

// A whole set: firmware images and auxiliary images in their stored form, and the device
// pictures. The same every time.
std::vector<PlaceholderFile> makeImageSet(const ImageMarking& marking);

// The placeholder set.
std::vector<PlaceholderFile> makePlaceholders();

}  // namespace halvenmark::tools
