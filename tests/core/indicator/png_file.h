#pragma once
// A minimal PNG writer and reader for the indicator's reference pictures:
// 8-bit RGBA, no filtering, the image data in uncompressed deflate blocks.
// The checksums are computed here, so the tests need no image library and
// build the same for Windows. The reader reads what the writer writes and
// refuses anything else.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.h"

namespace orlato::test {

// Straight (not premultiplied) RGBA, rows from the top.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const RgbaImage&) const = default;
};

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t adler32(const std::uint8_t* data, std::size_t size);

std::vector<std::uint8_t> encode_png(const RgbaImage& image);
Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes);

Status write_png(const std::filesystem::path& path, const RgbaImage& image);
Result<RgbaImage> read_png(const std::filesystem::path& path);

}  // namespace orlato::test
