// The Media Foundation MP3 encoder. Wine's Media Foundation has no MP3 sink
// (its sink writer finds no factory for the MP3 container), so under Wine
// encoding fails: the test then checks that the failure is reported cleanly
// and leaves no file. Where the encoder exists the file is checked as an MP3
// without an ID3 tag.

#include "platform/mp3_encoder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/mp3_format.h"

namespace orlato {
namespace {

constexpr std::string_view k_no_encoder = "this edition of Windows has no MP3 encoder; install the Media Feature Pack";

class Mp3EncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH + 1];
        ASSERT_NE(GetTempPathW(MAX_PATH + 1, folder), 0u);
        m_folder = std::filesystem::path(folder) / ("orlato-mp3-test-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // A source that gives `seconds` of a 440 Hz tone, as much as each
    // request asks for, then ends; `calls` counts the requests.
    static SampleSource tone(std::uint32_t rate, double seconds, int& calls) {
        auto left = std::make_shared<std::size_t>(static_cast<std::size_t>(rate * seconds));
        auto position = std::make_shared<std::size_t>(0);
        return [=, &calls](std::span<std::int16_t> buffer) -> Result<std::size_t> {
            ++calls;
            const std::size_t count = std::min(buffer.size(), *left);
            for (std::size_t i = 0; i < count; ++i, ++*position)
                buffer[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * *position / rate));
            *left -= count;
            return count;
        };
    }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_folder;
};

// A failure of Media Foundation is its system text alone: one line, without
// the full stop Windows ends its messages with.
void expect_clean_failure(const Error& error) {
    const std::string& text = error.text;
    SCOPED_TRACE(text);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
}

TEST_F(Mp3EncoderTest, EncodesAToneOrFailsCleanlyWithoutLeavingAFile) {
    auto encoder = make_mp3_encoder();
    for (std::uint32_t rate : {16000u, 48000u}) {
        SCOPED_TRACE(rate);
        const std::filesystem::path path = m_folder / ("tone " + std::to_string(rate) + ".mp3");
        int calls = 0;
        Status encoded = encoder->encode_mp3(path, rate, tone(rate, 2.5, calls));
        if (!encoded) {
            expect_clean_failure(encoded.error());
            EXPECT_FALSE(std::filesystem::exists(path));
            if (encoded.error().text == k_no_encoder) {
                EXPECT_EQ(calls, 0);
            }
            continue;
        }
        // One request per second of input (the last one half filled), and
        // the one that ends the stream.
        EXPECT_EQ(calls, 4);
        const std::string file = contents(path);
        ASSERT_GT(file.size(), 4u);
        EXPECT_EQ(id3v2_tag_length(file), 0u) << "the ID3 tag was not removed";
        // An MPEG audio frame header: eleven set bits of frame sync.
        EXPECT_EQ(static_cast<unsigned char>(file[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(file[1]) & 0xE0, 0xE0);
    }
}

TEST_F(Mp3EncoderTest, FailureOfTheSourceOrNoAudioLeavesNoFile) {
    auto encoder = make_mp3_encoder();
    struct Case {
        const char* label;
        SampleSource source;
        std::string expected;
    };
    const Case cases[] = {
        {"a source that fails",
         [](std::span<std::int16_t>) -> Result<std::size_t> { return fail("reading the recording failed: gone"); },
         "reading the recording failed: gone"},
        {"a source without audio", [](std::span<std::int16_t>) -> Result<std::size_t> { return 0; },
         std::string(k_mp3_no_audio)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::filesystem::path path = m_folder / "failed.mp3";
        Status encoded = encoder->encode_mp3(path, 16000, c.source);
        ASSERT_FALSE(encoded.has_value());
        EXPECT_FALSE(std::filesystem::exists(path));
        // Where Media Foundation cannot encode at all, its own failure comes
        // before the source is asked.
        if (encoded.error().text != c.expected) expect_clean_failure(encoded.error());
    }
}

}  // namespace
}  // namespace orlato
