/*
 * Checks that the icons installed in the theme are the original icon scaled without blending. For
 * each size, the test loads both images in one pixel format, works out which original pixels each
 * scaled pixel covers, and looks for its exact colour among them. The size of the original is
 * checked on its own, because that mapping relies on it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <string>

#include "resources/Resources.h"

namespace kp {
namespace {

constexpr int kOriginalSize = 32;

QImage Original() {
    return QImage(QString::fromUtf8(kIconResource)).convertToFormat(QImage::Format_ARGB32);
}

// A missing or unreadable file gives a null image, which stays null through the conversion, so the
// caller has to check isNull.
QImage Installed(int size) {
    const std::string path = std::string(KP_ICON_THEME) + "/" + std::to_string(size) + "x" +
                             std::to_string(size) + "/apps/kpconvert.png";
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
}

// The original pixels that the scaled pixel at position covers, from first to last.
struct Span {
    int first;
    int last;
};

// Integer division rounds down, and the -1 keeps the end exclusive. At size 16, pixel 0 covers 0
// to 1; at 48, pixel 1 covers 0 to 1; at 64, it covers 0 alone. The last pixel ends at 31 for any
// size.
Span Covered(int position, int size) {
    return {position * kOriginalSize / size, ((position + 1) * kOriginalSize - 1) / size};
}

class IconThemeTest : public ::testing::TestWithParam<int> {};

TEST(IconOriginalTest, IsThirtyTwoPixelsSquare) {
    const QImage original = Original();
    ASSERT_FALSE(original.isNull());
    EXPECT_EQ(original.width(), kOriginalSize);
    EXPECT_EQ(original.height(), kOriginalSize);
}

// Nearest neighbour: each pixel is the colour of one original pixel that it covers, never a blend.
TEST_P(IconThemeTest, EveryPixelIsAnOriginalPixelItCovers) {
    const int size = GetParam();
    const QImage original = Original();
    const QImage icon = Installed(size);
    // These stop the test at once, since the loops below would read outside a null or smaller
    // image.
    ASSERT_FALSE(icon.isNull()) << size;
    ASSERT_EQ(icon.width(), size);
    ASSERT_EQ(icon.height(), size);
    int strangers = 0;
    std::string first;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Span across = Covered(x, size);
            const Span down = Covered(y, size);
            bool found = false;
            for (int oy = down.first; oy <= down.last && !found; ++oy) {
                for (int ox = across.first; ox <= across.last && !found; ++ox) {
                    found = original.pixel(ox, oy) == icon.pixel(x, y);
                }
            }
            // strangers is raised only when no colour matched, and the position is kept for the
            // first one, so a bad icon gives one message and not one for each pixel.
            if (!found && strangers++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
    }
    EXPECT_EQ(strangers, 0) << "pixels of no original colour they cover, the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconThemeTest, ::testing::Values(KP_ICON_SIZES),
                         [](const ::testing::TestParamInfo<int>& size) {
                             return std::to_string(size.param) + "px";
                         });

}  // namespace
}  // namespace kp
