// The program's icon, shown in the board's title bar and for its task-bar entry.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

constexpr int kIconSize = 32;

// 32 x 32 pixels, 0xAARRGGBB, row by row.
std::vector<uint32_t> ApplicationIcon();

}  // namespace ui
