// Named colours, and the system colours resolved to what today's Linux desktops show
// (the light Adwaita palette).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/types.h"

namespace ui {

// A system colour carries its index in the low byte and this flag in the high one.
constexpr TColor kSystemColorFlag = 0x80000000u;
constexpr TColor SystemColor(uint32_t index) {
    return kSystemColorFlag | index;
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGreen = 0x008000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clBtnFace = SystemColor(1);
constexpr TColor clWindowText = SystemColor(2);
constexpr TColor clBtnHighlight = SystemColor(3);
constexpr TColor clBtnShadow = SystemColor(4);

// The colour a name in a window description stands for, if it names one.
std::optional<TColor> ColorFromName(std::string_view name);

// The 0x00RRGGBB pixel a colour is drawn with.
uint32_t ColorToRgb(TColor color);

}  // namespace ui
