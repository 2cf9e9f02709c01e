#include "base/base64.h"

#include <array>
#include <cstdint>

namespace orlato {
namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character, or -1 for one outside the alphabet.
constexpr std::array<std::int8_t, 256> k_values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(k_alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}();

int value_of(char c) {
    return k_values[static_cast<unsigned char>(c)];
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group = (static_cast<unsigned char>(bytes[at]) << 16) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 2]);
        out += k_alphabet[(group >> 18) & 63];
        out += k_alphabet[(group >> 12) & 63];
        out += k_alphabet[(group >> 6) & 63];
        out += k_alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (rest == 2) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        out += k_alphabet[(group >> 18) & 63];
        out += k_alphabet[(group >> 12) & 63];
        out += rest == 2 ? k_alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // Padding: none, "=" in the fourth place, or "==" in the third and
        // fourth; only in the last group.
        std::size_t padding = 0;
        if (last && text[at + 3] == '=') padding = text[at + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4 - padding; ++i) {
            const int value = value_of(text[at + i]);
            if (value < 0) return std::nullopt;
            group |= static_cast<std::uint32_t>(value) << (18 - 6 * i);
        }
        out += static_cast<char>((group >> 16) & 0xFF);
        if (padding == 2) {
            if ((group & 0xFFFF) != 0) return std::nullopt;
            continue;
        }
        out += static_cast<char>((group >> 8) & 0xFF);
        if (padding == 1) {
            if ((group & 0xFF) != 0) return std::nullopt;
            continue;
        }
        out += static_cast<char>(group & 0xFF);
    }
    return out;
}

}  // namespace orlato
