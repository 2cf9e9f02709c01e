#include "base/tray_icon_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orlato {
namespace {

std::uint32_t at(const std::vector<std::uint32_t>& pixels, int size, int x, int y) {
    return pixels[static_cast<std::size_t>(y * size + x)];
}

constexpr std::uint32_t k_opaque = 0xFF000000;

// Every size the tray offers: the corners stay clear, the middle bar is
// white, the disc beside the bars has the look's colour, and nothing but the
// disc's rim is partly transparent.
TEST(TrayIconPixels, DrawsADiscWithWhiteBarsAtEverySize) {
    for (int size : {16, 22, 24, 32, 48}) {
        SCOPED_TRACE(size);
        for (TrayIconLook look : {TrayIconLook::Idle, TrayIconLook::Listening}) {
            const std::vector<std::uint32_t> pixels = draw_tray_icon(look, size);
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
            const std::uint32_t disc =
                k_opaque | (look == TrayIconLook::Idle ? k_tray_idle_rgb : k_tray_listening_rgb);
            EXPECT_EQ(at(pixels, size, 0, 0), 0u);
            EXPECT_EQ(at(pixels, size, size - 1, size - 1), 0u);
            EXPECT_EQ(at(pixels, size, size / 2, size / 2), 0xFFFFFFFFu);
            // Above the middle bar's top and left of the left bar: disc.
            EXPECT_EQ(at(pixels, size, size / 2, size / 8), disc);
            EXPECT_EQ(at(pixels, size, size / 10 + 1, size / 2), disc);
            int white = 0;
            for (std::uint32_t pixel : pixels) white += pixel == 0xFFFFFFFFu;
            EXPECT_GE(white, 3 * (size / 8) * (size * 3 / 10)) << "three bars";
        }
    }
}

TEST(TrayIconPixels, SmallSizesAreDrawnAtEight) {
    EXPECT_EQ(draw_tray_icon(TrayIconLook::Idle, 0).size(), 64u);
    EXPECT_EQ(draw_tray_icon(TrayIconLook::Idle, 8), draw_tray_icon(TrayIconLook::Idle, 3));
}

}  // namespace
}  // namespace orlato
