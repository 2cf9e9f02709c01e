#include "core/indicator/png_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace orlato::test {
namespace {

constexpr std::array<std::uint8_t, 8> k_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t k_stored_block_limit = 65535;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get_u32(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(out.data() + start, out.size() - start));
}

// The zlib stream of `raw` in stored deflate blocks.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t offset = 0;
    do {
        const std::size_t size = std::min(k_stored_block_limit, raw.size() - offset);
        const bool last = offset + size == raw.size();
        out.push_back(last ? 1 : 0);
        const auto length = static_cast<std::uint16_t>(size);
        const auto inverse = static_cast<std::uint16_t>(~length);
        out.insert(out.end(), {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(inverse), static_cast<std::uint8_t>(inverse >> 8)});
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    } while (offset < raw.size());
    put_u32(out, adler32(raw.data(), raw.size()));
    return out;
}

Result<std::vector<std::uint8_t>> unzlib_stored(const std::vector<std::uint8_t>& in) {
    if (in.size() < 6 || in[0] != 0x78 || (in[0] * 256 + in[1]) % 31 != 0) return fail("not a zlib stream");
    std::vector<std::uint8_t> raw;
    std::size_t at = 2;
    for (bool last = false; !last;) {
        if (at + 5 > in.size()) return fail("truncated deflate block");
        if ((in[at] & 0x06) != 0) return fail("compressed deflate block");
        last = (in[at] & 1) != 0;
        const std::size_t length = in[at + 1] | (in[at + 2] << 8);
        const std::size_t inverse = in[at + 3] | (in[at + 4] << 8);
        if ((length ^ 0xFFFF) != inverse || at + 5 + length > in.size())
            return fail("bad stored block length");
        raw.insert(raw.end(), in.begin() + static_cast<std::ptrdiff_t>(at + 5),
                   in.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
        at += 5 + length;
    }
    if (at + 4 != in.size() || get_u32(in.data() + at) != adler32(raw.data(), raw.size()))
        return fail("bad Adler-32");
    return raw;
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
    std::vector<std::uint8_t> out(k_signature.begin(), k_signature.end());
    std::vector<std::uint8_t> header;
    put_u32(header, static_cast<std::uint32_t>(image.width));
    put_u32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    put_chunk(out, "IHDR", header);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((stride + 1) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // filter "none"
        const auto row =
            image.rgba.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y));
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(stride));
    }
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", {});
    return out;
}

Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < k_signature.size() ||
        !std::equal(k_signature.begin(), k_signature.end(), bytes.begin()))
        return fail("not a PNG file");
    RgbaImage image;
    std::vector<std::uint8_t> compressed;
    bool ended = false;
    for (std::size_t at = k_signature.size(); !ended;) {
        if (at + 12 > bytes.size()) return fail("truncated chunk");
        const std::size_t length = get_u32(bytes.data() + at);
        if (at + 12 + length > bytes.size()) return fail("truncated chunk");
        const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const std::uint8_t* data = bytes.data() + at + 8;
        if (crc32(bytes.data() + at + 4, length + 4) != get_u32(data + length))
            return fail("bad CRC in chunk " + type);
        if (type == "IHDR") {
            if (length != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0)
                return fail("not 8-bit RGBA without interlacing");
            image.width = static_cast<int>(get_u32(data));
            image.height = static_cast<int>(get_u32(data + 4));
        } else if (type == "IDAT") {
            compressed.insert(compressed.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    auto raw = unzlib_stored(compressed);
    if (!raw) return std::unexpected(raw.error());
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    if (raw->size() != (stride + 1) * static_cast<std::size_t>(image.height))
        return fail("image data of the wrong size");
    for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
        const auto start = raw->begin() + static_cast<std::ptrdiff_t>(row * (stride + 1));
        if (*start != 0) return fail("filtered row");
        image.rgba.insert(image.rgba.end(), start + 1, start + 1 + static_cast<std::ptrdiff_t>(stride));
    }
    return image;
}

Status write_png(const std::filesystem::path& path, const RgbaImage& image) {
    const auto bytes = encode_png(image);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) return fail("writing " + path.string());
    return {};
}

Result<RgbaImage> read_png(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("opening " + path.string());
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    return decode_png(bytes);
}

}  // namespace orlato::test
