// The WASAPI speaker adapter under Wine, against the test PulseAudio server,
// whose default output is the null sink "Speakers": what is played there is
// heard again by recording its monitor. Without that server every test here
// skips.

#include "platform/speakers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/audio/sound_player.h"
#include "core/audio/sound_synth.h"
#include "platform/audio_capture.h"
#include "platform/win32/wasapi_test_support.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

class WasapiSpeakers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_pulse_server_present()) GTEST_SKIP() << k_no_pulse;
        m_monitor = endpoint_named(eCapture, "Monitor of Speakers");
        if (!m_monitor) GTEST_SKIP() << "the PulseAudio server lacks the devices of scripts/desktop-env.sh";
        m_lock.emplace();
        ASSERT_TRUE(m_lock->owned()) << "another audio test held the devices for a minute";
    }

    // Waits until everything handed to the stream has been played.
    static void expect_drains(SpeakerStream& stream) {
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        Result<std::uint32_t> padding = 0u;
        while (Clock::now() < deadline) {
            padding = stream.padding();
            ASSERT_TRUE(padding.has_value()) << padding.error().text;
            if (*padding == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the speakers still hold " << *padding << " frames";
    }

    // The speakers' monitor, opened through the microphone adapter at its own
    // 48 kHz (the memo purpose) and started.
    std::unique_ptr<CaptureDevice> open_monitor() {
        auto device = m_backend->open_device(DeviceChoice{*m_monitor, false, false}, CapturePurpose::Memo);
        if (!device || (*device)->rate() != 48000 || !(*device)->start()) return nullptr;
        return std::move(*device);
    }

    // Records until a sound begins and 200 ms from its beginning are in, or
    // six seconds pass; returns those 200 ms, or nothing.
    static std::vector<std::int16_t> record_sound(CaptureDevice& recorder) {
        constexpr std::size_t k_length = 9600;
        std::vector<std::int16_t> heard;
        std::optional<std::size_t> onset;
        const auto deadline = Clock::now() + std::chrono::seconds(6);
        while (!(onset && heard.size() >= *onset + k_length) && Clock::now() < deadline) {
            auto packet = recorder.read_packet(heard);
            if (!packet) {
                ADD_FAILURE() << packet.error().text;
                return {};
            }
            if (!*packet && !recorder.wait(std::chrono::milliseconds(200))) return {};
            if (!onset) onset = first_at_least(heard, 1000);
        }
        if (!onset || heard.size() < *onset + k_length) return {};
        return std::vector<std::int16_t>(heard.begin() + static_cast<std::ptrdiff_t>(*onset),
                                         heard.begin() + static_cast<std::ptrdiff_t>(*onset + k_length));
    }

    std::unique_ptr<CaptureBackend> m_backend = make_capture_backend();
    std::unique_ptr<SpeakerOutput> m_output = make_speaker_output();
    std::optional<std::string> m_monitor;
    std::optional<AudioTestLock> m_lock;
};

TEST_F(WasapiSpeakers, OpensTheDefaultOutputAtItsMixRate) {
    auto stream = m_output->open();
    ASSERT_TRUE(stream.has_value()) << stream.error().text;
    auto current = m_output->default_endpoint_id();
    ASSERT_TRUE(current.has_value()) << current.error().text;
    EXPECT_EQ((*stream)->endpoint_id(), *current);
    // The test server's default sink runs at 48 kHz; the buffer is asked for
    // half a second and may come out larger.
    EXPECT_EQ((*stream)->rate(), 48000u);
    EXPECT_GE((*stream)->buffer_frames(), 24000u);
}

TEST_F(WasapiSpeakers, ReadySoundIsHandedOverPlayedAndCanBeCut) {
    auto opened = m_output->open();
    ASSERT_TRUE(opened.has_value()) << opened.error().text;
    SpeakerStream& stream = **opened;
    const std::vector<std::int16_t> ready = synthesize_sound(Sound::Ready, stream.rate());

    // Handed over while stopped: it waits in the buffer.
    ASSERT_EQ(stream.padding(), 0u);
    ASSERT_TRUE(stream.write(ready).has_value());
    EXPECT_EQ(stream.padding(), static_cast<std::uint32_t>(ready.size()));
    ASSERT_TRUE(stream.start().has_value());
    expect_drains(stream);

    // Cutting a sound: stop, then empty what is left.
    ASSERT_TRUE(stream.write(ready).has_value());
    ASSERT_TRUE(stream.stop().has_value());
    ASSERT_TRUE(stream.flush().has_value());
    EXPECT_EQ(stream.padding(), 0u);
    // And the stream plays again afterwards.
    ASSERT_TRUE(stream.write(ready).has_value());
    ASSERT_TRUE(stream.start().has_value());
    expect_drains(stream);
}

TEST_F(WasapiSpeakers, SoundsReachTheOutputWithTheirPitchAndLevel) {
    struct Case {
        const char* label;
        Sound sound;
        double frequency;
        int peak;  // 0.22 and 0.19 of full scale
    };
    const Case cases[] = {{"ready", Sound::Ready, 784, 7208}, {"stop", Sound::Stop, 523.25, 6225}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A stream and a recorder of its own for each sound, so that nothing
        // of the one before is heard.
        auto recorder = open_monitor();
        ASSERT_TRUE(recorder) << "the speakers' monitor did not open";
        auto opened = m_output->open();
        ASSERT_TRUE(opened.has_value()) << opened.error().text;
        SpeakerStream& stream = **opened;
        ASSERT_EQ(stream.rate(), 48000u);
        // Observed under Wine 8: a stream that runs dry stalls in PulseAudio
        // and keeps the rest of the sound until more is written (the next
        // sound). Real Windows plays silence then. Silence after the sound
        // keeps Wine's stream going, so the whole sound can be checked.
        const std::vector<std::int16_t> samples = synthesize_sound(c.sound, stream.rate());
        ASSERT_TRUE(stream.write(samples).has_value());
        ASSERT_TRUE(stream.write(std::vector<std::int16_t>(stream.rate() * 3 / 10, 0)).has_value());
        ASSERT_TRUE(stream.start().has_value());
        std::vector<std::int16_t> heard = record_sound(*recorder);
        ASSERT_FALSE(heard.empty()) << "nothing was heard";
        const std::span<const std::int16_t> sound(heard.data(), samples.size());
        EXPECT_NEAR(dominant_frequency(sound, 48000), c.frequency, 15);
        // The sink receives the sound's exact peak in both channels (checked
        // with parec on the Linux side), but Wine's mono capture of the
        // stereo monitor comes out at about 0.78 of it. A sound written into
        // one channel only would come out at half that.
        EXPECT_GE(peak_of(sound), c.peak * 6 / 10);
        EXPECT_LE(peak_of(sound), c.peak * 105 / 100);
        // 110 ms long, then silence.
        EXPECT_LT(peak_of(std::span<const std::int16_t>(heard).subspan(samples.size() + 100)), 100);
    }
}

TEST_F(WasapiSpeakers, SoundPlayerStartsTheReadySoundOnTheDefaultOutput) {
    auto recorder = open_monitor();
    ASSERT_TRUE(recorder) << "the speakers' monitor did not open";
    LogLines log;
    SoundPlayer player(make_speaker_output(), SoundMode::Play, SoundPlayerOptions{.log = log.sink()});
    player.play(Sound::Ready);
    // Only the start is sure under Wine, which holds back the rest of a sound
    // that nothing follows (see above).
    std::vector<std::int16_t> heard = record_sound(*recorder);
    ASSERT_FALSE(heard.empty()) << "nothing was heard; log: " << ::testing::PrintToString(log.lines());
    EXPECT_GE(peak_of(std::span<const std::int16_t>(heard).first(480)), 7208 * 6 / 10);
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace orlato
