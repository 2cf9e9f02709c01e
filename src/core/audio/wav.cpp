#include "core/audio/wav.h"

#include "base/path_text.h"
#include "platform/audio_format.h"
#include "platform/files.h"

namespace orlato {
namespace {

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

bool is_program_format(std::string_view fmt) {
    constexpr std::uint16_t k_format_pcm = 1;
    return read_u16(fmt, 0) == k_format_pcm && read_u16(fmt, 2) == k_channels &&
           read_u32(fmt, 4) == k_sample_rate && read_u16(fmt, 14) == k_bits_per_sample;
}

std::vector<std::int16_t> decode_samples(std::string_view data) {
    std::vector<std::int16_t> samples(data.size() / 2);  // an odd last byte is ignored
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(read_u16(data, 2 * i));
    return samples;
}

}  // namespace

Result<std::vector<std::int16_t>> parse_wav(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return fail("not a RIFF/WAVE file");
    bool format_seen = false;
    std::size_t at = 12;
    while (bytes.size() - at >= 8) {
        std::string_view id = bytes.substr(at, 4);
        std::uint64_t size = read_u32(bytes, at + 4);
        std::size_t body = at + 8;
        if (size > bytes.size() - body) return fail("truncated chunk");
        std::string_view content = bytes.substr(body, static_cast<std::size_t>(size));
        if (id == "fmt ") {
            if (content.size() < 16 || !is_program_format(content))
                return fail("expected mono 16-bit PCM at 16 kHz");
            format_seen = true;
        } else if (id == "data" && format_seen) {
            return decode_samples(content);
        }
        // Chunks are padded to an even length; the pad byte of the last chunk
        // may be missing, which simply ends the walk.
        std::uint64_t next = body + size + (size & 1);
        if (next > bytes.size()) break;
        at = static_cast<std::size_t>(next);
    }
    return fail("no audio data found");
}

Result<std::vector<std::int16_t>> read_wav(const std::filesystem::path& path) {
    auto contents = read_file_contents(path);
    if (!contents) return fail("reading " + path_to_utf8(path) + ": " + contents.error().error.text);
    return parse_wav(*contents);
}

std::string wav_header(std::uint64_t sample_count, std::uint32_t rate) {
    const auto data_bytes = static_cast<std::uint32_t>(sample_count * k_bytes_per_sample);
    std::string out;
    out += "RIFF";
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, k_channels);
    put_u32(out, rate);
    put_u32(out, rate * k_bytes_per_sample);
    put_u16(out, k_bytes_per_sample);
    put_u16(out, k_bits_per_sample);
    out += "data";
    put_u32(out, data_bytes);
    return out;
}

void append_wav_samples(std::string& out, std::span<const std::int16_t> samples) {
    for (std::int16_t sample : samples) put_u16(out, static_cast<std::uint16_t>(sample));
}

std::string wav_file_bytes(std::span<const std::int16_t> samples, std::uint32_t rate) {
    std::string out = wav_header(samples.size(), rate);
    out.reserve(out.size() + samples.size() * k_bytes_per_sample);
    append_wav_samples(out, samples);
    return out;
}

Status write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                 std::uint32_t rate) {
    if (auto written = replace_file_contents(path, wav_file_bytes(samples, rate)); !written)
        return std::unexpected(wrap_phrase(written.error(), "writing " + path_to_utf8(path)));
    return {};
}

}  // namespace orlato
