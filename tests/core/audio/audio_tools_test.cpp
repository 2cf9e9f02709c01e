/*
 * Runs the microphone tool and the encode tool against a fake capture backend and a fake MP3
 * encoder, so neither sound hardware nor a codec is involved. A test queues audio or writes a WAV
 * file into its own temporary folder, runs a tool, then checks the returned error, what reached
 * the encoder and the lines collected in m_printed.
 */
#include "core/audio/audio_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/path_text.h"
#include "core/audio/wav.h"
#include "fakes/fake_capture.h"
#include "fakes/fake_mp3_encoder.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

class AudioToolsTest : public testing::Test {
protected:
    void SetUp() override {
        m_backend.set_microphones({{"mic-1", "Built-in", false, 48000}}, "mic-1");
        m_folder = testing_support::unique_temp_path("orlato-tools-test-");
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    ToolPrint printer() {
        return [this](std::string_view line) { m_printed.emplace_back(line); };
    }

    FakeCaptureBackend m_backend;
    FakeMp3Encoder m_encoder;
    std::vector<std::string> m_printed;
    std::filesystem::path m_folder;
};

TEST_F(AudioToolsTest, MicReportsThreeSecondsAndThePeak) {
    struct Case {
        std::int16_t loudest;
        const char* percent;
    };
    // The percentages match the largest magnitude over full scale: 328 / 32,768 is 1.001%, shown
    // as 1%. In the 0 case the other samples are still 1, far too little to show. -32,768 covers
    // the one magnitude that does not fit the sample type.
    for (const Case c : {Case{0, "0%"}, Case{328, "1%"}, Case{16384, "50%"}, Case{-32768, "100%"}}) {
        m_printed.clear();
        // 31 packets of 1,600 are 49,600 samples, one packet more than three seconds at 16 kHz
        // need, so the reported 48,000 shows that the tool stops by itself and not because the
        // audio ran out.
        for (int i = 0; i < 31; ++i) {
            std::vector<std::int16_t> samples(1600, 1);
            if (i == 10) samples[5] = c.loudest;
            m_backend.queue_packet({samples});
        }
        ASSERT_TRUE(run_mic_tool(m_backend, printer()));
        EXPECT_EQ(m_printed, (std::vector<std::string>{
                                 "recording 3 seconds from the default microphone; say something",
                                 std::string("captured 48000 samples at 16000 Hz; peak level ") + c.percent}))
            << c.loudest;
    }
    EXPECT_EQ(m_backend.counts().closed, 4);
}

TEST_F(AudioToolsTest, MicFailsWhenTheMicrophoneDeliversNothing) {
    auto result = run_mic_tool(m_backend, printer());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "the microphone stopped delivering audio");
    // With an empty queue the device opens but yields nothing; a refused open instead carries the
    // backend's reason behind a prefix that names the step.
    m_backend.fail_next_open("Access denied");
    result = run_mic_tool(m_backend, printer());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "opening the microphone: Access denied");
}

TEST_F(AudioToolsTest, EncodeRaisesAQuietRecordingAndEncodesAt16kHz) {
    const std::filesystem::path wav = m_folder / "quiet.wav";
    std::vector<std::int16_t> quiet(16000);
    // A steady level of 100 would need a gain of about 32.8 to reach a tenth of full scale, so the
    // 31.6 limit applies. Even indexes are negative, which gives the first encoded sample its
    // sign.
    for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = static_cast<std::int16_t>(i % 2 ? 100 : -100);
    ASSERT_TRUE(write_wav(wav, quiet, 16000));
    const std::filesystem::path mp3 = m_folder / "quiet.mp3";
    ASSERT_TRUE(run_encode_tool(wav, mp3, m_encoder, printer()));
    EXPECT_EQ(m_encoder.last_path, mp3);
    EXPECT_EQ(m_encoder.last_rate, 16000u);
    ASSERT_EQ(m_encoder.samples.size(), quiet.size());
    EXPECT_EQ(m_encoder.samples[0], -3160);  // raised by the largest gain, 31.6
    EXPECT_EQ(m_encoder.samples[1], 3160);
    EXPECT_EQ(m_printed, std::vector<std::string>{"wrote " + path_to_utf8(mp3)});
}

TEST_F(AudioToolsTest, EncodeStopsAtABadWavFileWithoutEncoding) {
    const std::filesystem::path wav = m_folder / "stereo.wav";
    std::string bytes = wav_file_bytes(std::vector<std::int16_t>(100, 0), 16000);
    bytes[22] = 2;  // two channels
    {
        std::ofstream out(wav, std::ios::binary);
        out << bytes;
    }
    auto result = run_encode_tool(wav, m_folder / "out.mp3", m_encoder, printer());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "expected mono 16-bit PCM at 16 kHz");
    EXPECT_EQ(m_encoder.calls, 0);
    EXPECT_TRUE(m_printed.empty());

    // The file is now replaced by a valid one, so the error can only come from the encoder. It
    // must pass through unchanged, and the "wrote" line must not appear.
    m_encoder.failure = "encoding the MP3 failed: no audio came out";
    ASSERT_TRUE(write_wav(wav, std::vector<std::int16_t>(10, 0), 16000));
    result = run_encode_tool(wav, m_folder / "out.mp3", m_encoder, printer());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "encoding the MP3 failed: no audio came out");
    EXPECT_TRUE(m_printed.empty());
}

}  // namespace
}  // namespace orlato
