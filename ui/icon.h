// The program's icon, shown in the board's title bar and for its task-bar entry.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ui {

// The size the picture is drawn at, and the sizes the icon is offered at: menus and small
// task bars, title bars, large task bars and launchers, and the same at the scale of a HiDPI
// desktop (64 and 96 are 32 and 48 at scale 2).
constexpr int kIconSize = 32;
constexpr std::array<int, 5> kIconSizes{16, 32, 48, 64, 96};
// The windows carry the sizes up to this many of the desktop's logical pixels.
constexpr int kLargestWindowIcon = 48;

// 32 x 32 pixels, 0xAARRGGBB, row by row.
std::vector<uint32_t> ApplicationIcon();

// The same picture at size x size pixels (size > 0), nearest neighbour, so that every
// pixel keeps one of the picture's colours.
std::vector<uint32_t> ApplicationIcon(int size);

}  // namespace ui
