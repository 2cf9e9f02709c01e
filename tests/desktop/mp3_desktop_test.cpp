// MP3 files written by the LAME encoder, decoded again with mpg123.

#include <cmath>

#include "core/audio/audio_tools.h"
#include "core/audio/wav.h"
#include "desktop/desktop_support.h"
#include "platform/mp3_encoder.h"

namespace orlato {
namespace {

using desktop::command_output;

// Encodes samples to MP3 and lets soxi and mpg123 judge the files, so that the checks do not rest
// on the encoder's own word. The first test goes from a WAV file through run_encode_tool. The
// others call encode_mp3 directly with a source callback, which fills the buffer it is given and
// returns the number of samples, or an error. They cover an empty source, a source that fails
// midway and a path that cannot be written.
class Mp3DesktopTest : public desktop::DesktopTest {};

// Amplitude is the peak, not the RMS: a sine's RMS is its peak divided by the square root of 2.
// The peak must stay within 32767 to fit a sample.
std::vector<std::int16_t> tone(std::size_t length, double amplitude, double frequency, std::uint32_t rate) {
    std::vector<std::int16_t> samples(length);
    for (std::size_t i = 0; i < length; ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    return samples;
}

// Covers the samples from `from` up to but not including `to`; the range must not be empty, as its
// length is the divisor. The sum is a double because thousands of squared samples overflow 32
// bits.
double rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST_F(Mp3DesktopTest, EncodeWritesA32kHzFileOfTheSameLengthRaisedToATenthOfFullScale) {
    // 2.5 s of a quiet 440 Hz tone: RMS 500, raised by 3277 / 500.
    const std::vector<std::int16_t> quiet = tone(40000, 500 * std::sqrt(2.0), 440, 16000);
    const std::filesystem::path wav = m_folder / "quiet.wav";
    const std::filesystem::path mp3 = m_folder / "quiet memo.mp3";
    ASSERT_TRUE(write_wav(wav, quiet, 16000));
    auto encoder = make_mp3_encoder();
    std::vector<std::string> printed;
    auto encoded =
        run_encode_tool(wav, mp3, *encoder, [&](std::string_view line) { printed.emplace_back(line); });
    ASSERT_TRUE(encoded) << encoded.error().text;
    EXPECT_EQ(printed, std::vector<std::string>{"wrote " + mp3.string()});

    // An ID3v2 tag would start the file with these three letters.
    const std::string header = command_output("head -c 3 '" + mp3.string() + "'");
    EXPECT_NE(header, "ID3");
    EXPECT_EQ(command_output("soxi -r '" + mp3.string() + "'"), "32000");
    EXPECT_EQ(command_output("soxi -c '" + mp3.string() + "'"), "1");

    const std::filesystem::path raw = m_folder / "decoded.raw";
    ASSERT_EQ(std::system(("mpg123 -q -s '" + mp3.string() + "' > '" + raw.string() + "'").c_str()), 0);
    // 40000 samples at 16 kHz last 2.5 s, which is 80000 at 32 kHz. The RMS below leaves out 8000
    // samples, a quarter of a second, at either end, where the codec's padding would distort it.
    const std::vector<std::int16_t> decoded = desktop::read_raw(raw);
    // Twice the samples at 32 kHz, within one frame (1,152 samples).
    EXPECT_NEAR(static_cast<double>(decoded.size()), 80000.0, 1152.0);
    // The codec itself takes about half a decibel off a pure tone.
    EXPECT_NEAR(rms(decoded, 8000, 72000), 3277.0, 3277.0 * 0.1);
}

TEST_F(Mp3DesktopTest, AnEmptyRecordingFailsAndLeavesNoFile) {
    auto encoder = make_mp3_encoder();
    const std::filesystem::path mp3 = m_folder / "empty.mp3";
    auto encoded =
        encoder->encode_mp3(mp3, 16000, [](std::span<std::int16_t>) -> Result<std::size_t> { return 0; });
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().text, "encoding the MP3 failed: no audio came out");
    EXPECT_FALSE(std::filesystem::exists(mp3));
}

TEST_F(Mp3DesktopTest, ASourceErrorEndsTheEncodingAndRemovesThePartialFile) {
    auto encoder = make_mp3_encoder();
    const std::filesystem::path mp3 = m_folder / "partial.mp3";
    int calls = 0;
    auto encoded =
        encoder->encode_mp3(mp3, 16000, [&](std::span<std::int16_t> buffer) -> Result<std::size_t> {
            // Two full buffers go in before the third call fails, so the encoder already has audio
            // when the error comes. The error must reach the caller unchanged.
            if (++calls > 2) return fail("reading the recording failed: Input/output error");
            std::fill(buffer.begin(), buffer.end(), std::int16_t{1000});
            return buffer.size();
        });
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().text, "reading the recording failed: Input/output error");
    EXPECT_FALSE(std::filesystem::exists(mp3));
}

TEST_F(Mp3DesktopTest, AnUnwritablePlaceGivesThePathAndTheReason) {
    auto encoder = make_mp3_encoder();
    const std::filesystem::path mp3 = m_folder / "missing folder" / "memo.mp3";
    // This source never reports an end, so the test finishes only if the encoder gives up because
    // of the path.
    auto encoded = encoder->encode_mp3(
        mp3, 16000, [](std::span<std::int16_t> buffer) -> Result<std::size_t> { return buffer.size(); });
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().text, "writing " + mp3.string() + ": No such file or directory");
}

}  // namespace
}  // namespace orlato
