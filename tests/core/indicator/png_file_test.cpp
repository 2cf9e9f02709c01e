#include "core/indicator/png_file.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orlato::test {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(PngFile, ChecksumsMatchTheirPublishedCheckValues) {
    const auto digits = bytes_of("123456789");
    EXPECT_EQ(crc32(digits.data(), digits.size()), 0xCBF43926u);
    const auto word = bytes_of("Wikipedia");
    EXPECT_EQ(adler32(word.data(), word.size()), 0x11E60398u);
}

TEST(PngFile, ImagesSurviveWritingAndReading) {
    // The large one needs more than one stored deflate block.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{200, 120}}) {
        RgbaImage image{width, height, {}};
        for (int i = 0; i < width * height * 4; ++i)
            image.rgba.push_back(static_cast<std::uint8_t>(i * 7 + i / 5));
        const auto decoded = decode_png(encode_png(image));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
        EXPECT_EQ(*decoded, image) << width << "x" << height;
    }
}

TEST(PngFile, DamagedFilesAreRefused) {
    const RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 200)};
    const auto good = encode_png(image);
    struct Case {
        const char* name;
        std::size_t at;
        std::string text;
    };
    const Case cases[] = {
        {"signature", 1, "not a PNG file"},
        {"header data", 16, "bad CRC in chunk IHDR"},
        {"image data", good.size() - 20, "bad CRC in chunk IDAT"},
    };
    for (const Case& c : cases) {
        auto damaged = good;
        damaged[c.at] ^= 0x40;
        const auto decoded = decode_png(damaged);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error().text, c.text) << c.name;
    }
    auto cut = good;
    cut.resize(good.size() - 16);
    EXPECT_FALSE(decode_png(cut).has_value());
}

}  // namespace
}  // namespace orlato::test
