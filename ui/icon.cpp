// The icon is drawn here as text, one letter a pixel, from a palette of sixteen colours:
// the three rings of the program over a see-through ground.
#include "ui/icon.h"

#include <array>
#include <cstddef>

namespace ui {

namespace {

constexpr std::array<const char*, kIconSize> kPicture{{
    "................................", "................................",
    "................................", "................................",
    "........NNNNNNNN.KKKKKKKK.......", "......NNBBBBBBBKKYYYYYYYYKK.....",
    ".....NNBBBBBBBKKYYYYYYYYYYKK....", "....NNBBBBNNNKKYYYYKKKKYYYYKK...",
    "....NBBBNN...KYYYKKN...KKYYYK...", "...NBBBN....KYYYKBBBN....KYYYK..",
    "...NBBBN....KYYYKBBBN....KYYYK..", "...NBBN.....KYYK.NBBN.....KYYK..",
    "...NBBN.....KKKKKKKKN.....KYYK..", "...NBBN....KKKGGGGGKKK....KYYK..",
    "...NBBN...KKGGGGGGGGGKK...KYYK..", "...NBBBN.KGGGGGGGGGGGGGK.KYYYK..",
    "...NBBBNKKGGGKKKKKKKGGGKKKYYYK..", "....NBBBKGGGKKYYYKKKKGGGKYYYK...",
    "....NNBKKGGKKKKYYYYKKKGGKKYKK...", ".....NNKGGGKBBKKYYYYYKGGGKKK....",
    "......NKGGGKBBBKKYYYYKGGGKK.....", ".......KGGGKNNNN.KKKKKGGGK......",
    ".......KGGGK.........KGGGK......", ".......KGGGK.........KGGGK......",
    ".......KKGGKK.......KKGGKK......", "........KGGGKK.....KKGGGK.......",
    "........KKGGGKKKKKKKGGGKK.......", ".........KGGGGGGGGGGGGGK........",
    "..........KKGGGGGGGGGKK.........", "...........KKKGGGGGKKK..........",
    ".............KKKKKKK............", "................................",
}};

uint32_t PaletteColor(char c) {
    switch (c) {
        case 'K':
            return 0xFF000000;  // black
        case 'N':
            return 0xFF000080;  // navy
        case 'B':
            return 0xFF8080FF;  // light blue
        case 'Y':
            return 0xFFFFFF00;  // yellow
        case 'G':
            return 0xFF008000;  // green
        default:
            return 0x00000000;  // see-through
    }
}

}  // namespace

std::vector<uint32_t> ApplicationIcon() {
    return ApplicationIcon(kIconSize);
}

// Each pixel takes the picture's pixel under its centre: at 16 the odd rows and columns,
// at 48 every second picture pixel doubled.
std::vector<uint32_t> ApplicationIcon(int size) {
    std::vector<uint32_t> pixels;
    if (size <= 0) return pixels;
    pixels.reserve(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        const char* row = kPicture[(2 * y + 1) * kIconSize / (2 * size)];
        for (int x = 0; x < size; ++x)
            pixels.push_back(PaletteColor(row[(2 * x + 1) * kIconSize / (2 * size)]));
    }
    return pixels;
}

}  // namespace ui
