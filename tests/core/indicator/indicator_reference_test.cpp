// The indicator's frames compared pixel by pixel with pictures kept in
// reference/. Run with ORLATO_WRITE_REFERENCES=1 to write them anew after a
// deliberate change of the drawing, and look at them before committing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/indicator/indicator_drawing.h"
#include "core/indicator/indicator_motion.h"
#include "core/indicator/png_file.h"

namespace orlato {
namespace {

using test::RgbaImage;

// Straight RGBA, which an image viewer shows as the pill it is.
RgbaImage unpremultiplied(const IndicatorImage& image) {
    // Sized but without pixels; the loop appends them in order.
    RgbaImage out{image.width, image.height, {}};
    out.rgba.reserve(image.bgra.size());
    for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
        const int alpha = image.bgra[i + 3];
        // Divides by alpha with rounding: channel 64 at alpha 128 gives (16320 + 64) / 128 = 128.
        // Alpha 0 must be caught before the division, and min keeps a channel larger than its
        // alpha from wrapping in the cast.
        const auto straight = [alpha](int channel) {
            return static_cast<std::uint8_t>(alpha == 0 ? 0
                                                        : std::min(255, (channel * 255 + alpha / 2) / alpha));
        };
        // Red and blue change places here, from the drawing's BGRA to the RGBA of the picture.
        out.rgba.insert(out.rgba.end(), {straight(image.bgra[i + 2]), straight(image.bgra[i + 1]),
                                         straight(image.bgra[i]), static_cast<std::uint8_t>(alpha)});
    }
    return out;
}

struct Case {
    // Also the picture's file name, so a renamed case needs its picture renamed or written anew.
    const char* name;
    double scale;
    IndicatorSize size;
    std::array<double, LevelHistory::k_length> history;
    int sweep_step;  // -1: listening
};

// Newest level first, as LevelHistory stores them.
const std::array<double, 6> k_speaking{0.9, 0.7, 0.5, 0.35, 0.2, 0.1};
const std::array<double, 6> k_silent{};

// Between them the cases cover whole and fractional scales, both sizes, silence and the finishing
// sweep.
const Case k_cases[] = {
    {"listening_scale1", 1, IndicatorSize::Normal, k_speaking, -1},
    {"listening_scale1_5", 1.5, IndicatorSize::Normal, {0.3, 0.6, 0.9, 0.6, 0.3, 0.1}, -1},
    {"listening_scale2_silent", 2, IndicatorSize::Normal, k_silent, -1},
    {"finishing_scale2", 2, IndicatorSize::Normal, k_silent, 12},
    {"listening_large", 1, IndicatorSize::Large, k_speaking, -1},
};

TEST(IndicatorReference, FramesMatchTheKeptPictures) {
    // The folder comes from a macro that the build has to define.
    const std::filesystem::path folder = ORLATO_INDICATOR_REFERENCE_DIR;
    const char* write = std::getenv("ORLATO_WRITE_REFERENCES");
    // The null check has to come first, since a std::string cannot be built from a null pointer.
    // Values other than exactly "1" leave the run comparing.
    const bool writing = write && std::string(write) == "1";
    for (const Case& c : k_cases) {
        const IndicatorGeometry geometry = indicator_geometry(c.scale, c.size);
        const LevelHistory history(c.history);
        const BarLooks bars =
            c.sweep_step < 0 ? listening_bars(history) : finishing_bars(history, c.sweep_step);
        IndicatorImage frame;
        draw_frame(draw_background(geometry), geometry, bars, k_default_accent, frame);
        const RgbaImage picture = unpremultiplied(frame);
        const auto path = folder / (std::string(c.name) + ".png");
        if (writing) {
            ASSERT_TRUE(test::write_png(path, picture).has_value()) << path;
            // A writing run compares nothing, so it passes whatever the drawing looks like.
            continue;
        }
        const auto kept = test::read_png(path);
        ASSERT_TRUE(kept.has_value()) << c.name << ": " << kept.error().text;
        // Both sizes must match before the byte loop, which indexes the kept picture by the new
        // one's length.
        ASSERT_EQ(kept->width, picture.width) << c.name;
        ASSERT_EQ(kept->height, picture.height) << c.name;
        std::size_t differing = 0;
        // Adds 1 for each differing byte, so one changed pixel can count up to four times. There
        // is no tolerance: a single byte off by one fails the case.
        for (std::size_t i = 0; i < picture.rgba.size(); ++i) differing += kept->rgba[i] != picture.rgba[i];
        EXPECT_EQ(differing, 0u) << c.name << ": bytes that differ from " << path;
    }
}

}  // namespace
}  // namespace orlato
