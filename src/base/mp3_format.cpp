#include "base/mp3_format.h"

namespace orlato {

std::uint32_t mp3_output_rate(std::uint32_t input_rate) {
    for (std::uint32_t rate : {32000u, 44100u}) {
        if (rate >= input_rate) return rate;
    }
    return 48000;
}

std::size_t id3v2_tag_length(std::string_view file_start) {
    if (file_start.size() < 10 || file_start.substr(0, 3) != "ID3") return 0;
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i)
        size = size << 7 | (static_cast<unsigned char>(file_start[i]) & 0x7F);
    const bool has_footer = (static_cast<unsigned char>(file_start[5]) & 0x10) != 0;
    return size + 10 + (has_footer ? 10 : 0);
}

}  // namespace orlato
