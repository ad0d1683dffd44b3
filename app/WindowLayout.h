#pragma once

#include <array>
#include <string_view>

#include "protocol/Messages.h"
#include "protocol/View.h"

// The main window's layout as it was designed, in twips (1/1440 inch), for every front end: one
// fixed window with the picture, two text lines and one row that holds buttons or the progress
// bar.
namespace halvenmark::layout {

struct Rect {
    int left, top, width, height;  // twips
};

// Twips to pixels: 15 twips per pixel at 96 dots per inch, rounded.
constexpr int twips(int value) {
    return (value + 7) / 15;
}
// At another resolution: twips to pixels at `dpi` dots per inch.
constexpr int twipsAt(int value, int dpi) {
    return (value * dpi + 720) / 1440;
}

constexpr int kClientWidth = 4710;
// Taller than designed by the note's room below the bottom row.
constexpr int kClientHeight = 4620;
constexpr Rect kPicture{1125, 360, 2460, 1860};
constexpr Rect kDeviceName{375, 2400, 3975, 255};
constexpr Rect kStatusText{360, 2760, 3975, 255};
constexpr Rect kProgressBar{1088, 3270, 2535, 435};
constexpr std::array<Rect, kButtonCount> kButtons{{
    {1448, 3240, 1815, 495},  // Find Device
    {608, 3240, 1455, 495},   // Flash Device
    {2648, 3240, 1455, 495},  // Abort Flash
    {1815, 3240, 1080, 495},  // Ok!
}};
constexpr std::array<std::string_view, kButtonCount> kCaptions{
    text::kFindDevice, text::kFlashDevice, text::kAbortFlash, text::kOk};

// The firmware control: on the start screen only, in the bottom row's right-hand corner, clear of
// "Find Device" and of the window's edge; the designed controls keep their places and sizes.
constexpr Rect kFirmwareButton{3390, 3240, 1200, 495};

// The program's own advice beside the status line (what a failed flash leaves, an older firmware):
// below the bottom row, in a few wrapped lines, so that the designed controls keep their places.
constexpr Rect kNote{240, 3810, 4230, 690};

// The pictures are 160 x 120 pixels, shown as they are.
constexpr int kPictureWidthPx = 160;
constexpr int kPictureHeightPx = 120;

}  // namespace halvenmark::layout
