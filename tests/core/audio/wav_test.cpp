/*
 * Builds WAV files byte by byte and checks which ones parse_wav accepts, then writes and reads
 * real files in a temporary folder. The small builders nest: numbers go into chunks and chunks
 * into a RIFF file, so a case can spoil one field and leave the rest correct. Accepted audio is
 * mono 16-bit PCM at 16 kHz, taken from a data chunk that follows the format chunk.
 */
#include "core/audio/wav.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/path_text.h"
#include "platform/files.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

// WAV numbers are little-endian. Shifting puts the low byte first on any host, so u32(16) is the
// bytes 10 00 00 00 in hex.
std::string u32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}
std::string u16(std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The body is 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. The byte rate and block size follow from the
// arguments: 16,000 Hz mono at 16 bits gives 32,000 and 2.
std::string fmt_chunk(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    return "fmt " + u32(16) + u16(format) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
           u16(static_cast<std::uint16_t>(channels * bits / 8)) + u16(bits);
}
const std::string k_good_fmt = fmt_chunk(1, 1, 16000, 16);

// The RIFF size counts the four bytes of "WAVE" and the chunks, but not the eight bytes before it.
std::string riff(const std::string& chunks) {
    return "RIFF" + u32(4 + chunks.size()) + "WAVE" + chunks;
}
// Adds no pad byte after an odd length, so a chunk that follows odd data would need one from the
// caller.
std::string data_chunk(const std::string& bytes) {
    return "data" + u32(bytes.size()) + bytes;
}

struct BadWav {
    const char* name;
    std::string bytes;
    const char* error;
};

TEST(ReadWavTest, RefusesFilesOutsideTheProgramFormat) {
    // The eleven-byte case passes its length because the text contains zero bytes, at which a
    // plain C string would end. The short fmt chunk is complete at 14 bytes, but the bit depth
    // would only begin at offset 14.
    const BadWav cases[] = {
        {"empty", "", "not a RIFF/WAVE file"},
        {"eleven bytes", std::string("RIFF\0\0\0\0WAV", 11), "not a RIFF/WAVE file"},
        {"not WAVE", "RIFF" + u32(4) + "AVI ", "not a RIFF/WAVE file"},
        {"chunk past the end", riff(k_good_fmt + "data" + u32(100) + "ab"), "truncated chunk"},
        {"fmt cut short", riff("fmt " + u32(40) + "xx"), "truncated chunk"},
        {"44.1 kHz", riff(fmt_chunk(1, 1, 44100, 16) + data_chunk("ab")),
         "expected mono 16-bit PCM at 16 kHz"},
        {"stereo", riff(fmt_chunk(1, 2, 16000, 16) + data_chunk("ab")), "expected mono 16-bit PCM at 16 kHz"},
        {"8-bit", riff(fmt_chunk(1, 1, 16000, 8) + data_chunk("ab")), "expected mono 16-bit PCM at 16 kHz"},
        {"float", riff(fmt_chunk(3, 1, 16000, 16) + data_chunk("ab")), "expected mono 16-bit PCM at 16 kHz"},
        {"short fmt", riff("fmt " + u32(14) + std::string(14, '\0') + data_chunk("ab")),
         "expected mono 16-bit PCM at 16 kHz"},
        {"no data", riff(k_good_fmt), "no audio data found"},
        {"data before fmt only", riff(data_chunk("abcd") + k_good_fmt), "no audio data found"},
        {"header only", riff(""), "no audio data found"},
    };
    for (const BadWav& c : cases) {
        auto samples = parse_wav(c.bytes);
        // Stops at the first accepted file, since error() may only be read from a failed result.
        ASSERT_FALSE(samples) << c.name;
        EXPECT_EQ(samples.error().text, c.error) << c.name;
    }
}

TEST(ReadWavTest, SkipsOtherChunksAndDataBeforeTheFormat) {
    // A LIST chunk of odd length with its pad byte, data before fmt (ignored)
    // and an odd last byte of data (ignored).
    const std::string bytes = riff("LIST" + u32(3) + "abc" + std::string(1, '\0') + data_chunk(u16(9)) +
                                   k_good_fmt + data_chunk(u16(1) + u16(0xFFFF) + u16(0x8000) + "z"));
    auto samples = parse_wav(bytes);
    ASSERT_TRUE(samples) << samples.error().text;
    // 0xFFFF and 0x8000 are read as signed values, -1 and -32768. The 9 stood before the format
    // and is missing.
    EXPECT_EQ(*samples, (std::vector<std::int16_t>{1, -1, -32768}));
}

class WavFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = testing_support::unique_temp_path("orlato-wav-test-");
        std::filesystem::create_directories(m_folder);
    }
    // Runs after a failed assertion too, so no folder is left behind.
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path m_folder;
};

TEST_F(WavFileTest, WrittenSamplesReadBackTheSame) {
    std::vector<std::int16_t> samples;
    // The cast wraps: i = 676 gives 32804, stored as -32732. The samples thus cover both signs and
    // nearly the full range.
    for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<std::int16_t>(i * 97 - 32768));
    const std::filesystem::path path = m_folder / "round trip.wav";
    ASSERT_TRUE(write_wav(path, samples, 16000));
    // The header is 12 bytes for RIFF, 24 for fmt and 8 for the start of data, 44 in all; each
    // sample adds two.
    EXPECT_EQ(std::filesystem::file_size(path), 44 + 2 * samples.size());
    auto read = read_wav(path);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, samples);
}

TEST_F(WavFileTest, AMissingFileGivesThePathAndTheReason) {
    const std::filesystem::path path = m_folder / "missing.wav";
    auto read = read_wav(path);
    ASSERT_FALSE(read);
    // The reason is the system's own wording, which differs between systems.
    auto direct = read_file_contents(path);
    ASSERT_FALSE(direct);
    EXPECT_EQ(read.error().text, "reading " + path_to_utf8(path) + ": " + direct.error().error.text);
    // Without this, two empty reasons would also compare as equal above.
    EXPECT_FALSE(direct.error().error.text.empty());
}

}  // namespace
}  // namespace orlato
