// Plain value types shared by the window layer and the forms: points, rectangles,
// colours and mouse buttons. Everything is signed 32-bit screen or client pixels.
#pragma once

#include <cstdint>

namespace ui {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    bool Contains(int32_t x, int32_t y) const {
        return x >= Left && y >= Top && x < Left + Width && y < Top + Height;
    }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// 0x00BBGGRR for a plain colour; a value with the high byte set names a system colour
// that the window layer resolves (see colors.h).
using TColor = uint32_t;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Modifier keys and buttons held at the time of a mouse event.
enum TShiftFlag : uint32_t {
    ssShift = 1u << 0,
    ssCtrl = 1u << 1,
    ssAlt = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};
using TShiftState = uint32_t;

// Integer halving that truncates toward zero, the rounding every size split here uses.
constexpr int32_t Div(int32_t a, int32_t b) {
    return a / b;
}

}  // namespace ui
