/*
 * Turns colour names into TColor values, and TColor values into the pixels that are drawn. A name
 * lookup gives back the value unresolved, so a system colour keeps its flag until ColorToRgb picks
 * its pixel.
 */
#include "ui/colors.h"

#include <array>
#include <utility>

namespace ui {

namespace {

constexpr std::array<std::pair<std::string_view, TColor>, 10> kNamedColors{{
    {"clBlack", clBlack},
    {"clNavy", clNavy},
    {"clGreen", clGreen},
    {"clYellow", clYellow},
    {"clWhite", clWhite},
    {"clCream", clCream},
    {"clBtnFace", clBtnFace},
    {"clWindowText", clWindowText},
    {"clBtnHighlight", clBtnHighlight},
    {"clBtnShadow", clBtnShadow},
}};

}  // namespace

std::optional<TColor> ColorFromName(std::string_view name) {
    for (const auto& [n, c] : kNamedColors)
        if (n == name) return c;
    return std::nullopt;
}

uint32_t ColorToRgb(TColor color) {
    // With the flag set, the low byte is an index rather than red: clWindowText, 0x80000002, gives
    // index 2 and so 0x2E3436.
    if (color & kSystemColorFlag) {
        switch (color & 0xFFu) {
            case 1:
                return 0xF6F5F4;  // window and button face
            case 2:
                return 0x2E3436;  // window text
            case 3:
                return 0xFFFFFF;  // bevel highlight
            case 4:
                return 0x9A9996;  // bevel shadow
            default:
                return 0x000000;
        }
    }
    // 0x00BBGGRR to 0x00RRGGBB.
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

}  // namespace ui
