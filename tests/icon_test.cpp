// The icon at the sizes it is offered at: each comes from the one 32 x 32 picture by
// nearest neighbour, so no size blurs, loses the outlines or shifts the picture.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "ui/icon.h"

namespace {

using ui::ApplicationIcon;
using ui::kIconSize;

uint32_t At(const std::vector<uint32_t>& icon, int size, int x, int y) {
    return icon[static_cast<size_t>(y) * size + x];
}

TEST(IconTest, EverySizeIsWholeAndSeeThroughAtTheCorners) {
    for (const int size : ui::kIconSizes) {
        SCOPED_TRACE(size);
        const std::vector<uint32_t> icon = ApplicationIcon(size);
        ASSERT_EQ(icon.size(), static_cast<size_t>(size) * size);
        for (const auto& [x, y] :
             {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(At(icon, size, x, y) >> 24, 0u) << x << "," << y;
        size_t opaque = 0;
        for (const uint32_t p : icon) {
            EXPECT_TRUE(p >> 24 == 0 || p >> 24 == 0xFF) << std::hex << p;  // no blending
            opaque += p >> 24 == 0xFF;
        }
        // The rings cover about a third of the picture at every size.
        EXPECT_GT(opaque, icon.size() / 4);
        EXPECT_LT(opaque, icon.size() / 2);
    }
    EXPECT_TRUE(ApplicationIcon(0).empty());
}

TEST(IconTest, NativeSizeIsThePicture) {
    EXPECT_EQ(ApplicationIcon(kIconSize), ApplicationIcon());
}

// Halving takes the pixel under each small pixel's centre: odd rows and columns.
TEST(IconTest, SmallIconTakesEverySecondPixel) {
    const std::vector<uint32_t> picture = ApplicationIcon();
    const std::vector<uint32_t> icon = ApplicationIcon(16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(At(icon, 16, x, y), At(picture, kIconSize, 2 * x + 1, 2 * y + 1))
                << x << "," << y;
}

// Every three large pixels show two picture pixels, the second one twice, so every pixel of
// the picture, outlines included, is still there at 48.
TEST(IconTest, LargeIconKeepsEveryPixel) {
    const std::vector<uint32_t> picture = ApplicationIcon();
    const std::vector<uint32_t> icon = ApplicationIcon(48);
    const auto large = [](int p) { return p / 2 * 3 + p % 2; };  // first large pixel of p
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const uint32_t want = At(picture, kIconSize, x, y);
            ASSERT_EQ(At(icon, 48, large(x), large(y)), want) << x << "," << y;
            if (x % 2 == 1) {
                ASSERT_EQ(At(icon, 48, large(x) + 1, large(y)), want) << x << "," << y;
            }
            if (y % 2 == 1) {
                ASSERT_EQ(At(icon, 48, large(x), large(y) + 1), want) << x << "," << y;
            }
        }
}

// The HiDPI sizes are whole multiples of the picture: each of its pixels a block of one.
TEST(IconTest, DoubleAndTripleIconsAreThePictureInBlocks) {
    const std::vector<uint32_t> picture = ApplicationIcon();
    for (const int factor : {2, 3}) {
        SCOPED_TRACE(factor);
        const int size = kIconSize * factor;
        const std::vector<uint32_t> icon = ApplicationIcon(size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(At(icon, size, x, y), At(picture, kIconSize, x / factor, y / factor))
                    << x << "," << y;
    }
}

}  // namespace
