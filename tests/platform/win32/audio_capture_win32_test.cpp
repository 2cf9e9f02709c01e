// The WASAPI microphone adapter under Wine, against the test PulseAudio
// server: a tone played into its "Microphone-feed" sink comes out of the
// default microphone. Without that server every test here skips.

#include "platform/audio_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio_format.h"
#include "core/audio/capture_session.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/microphone_stream.h"
#include "platform/win32/wasapi_test_support.h"
#include "support/eventually.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr double k_tone_frequency = 1000;
constexpr double k_tone_amplitude = 8000;

class WasapiCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_pulse_server_present()) GTEST_SKIP() << k_no_pulse;
        m_feed = endpoint_named(eRender, "Microphone-feed");
        m_microphone = endpoint_named(eCapture, "Virtual-microphone");
        m_speaker_monitor = endpoint_named(eCapture, "Monitor of Speakers");
        if (!m_feed || !m_microphone || !m_speaker_monitor)
            GTEST_SKIP() << "the PulseAudio server lacks the devices of scripts/desktop-env.sh";
        m_lock.emplace();
        ASSERT_TRUE(m_lock->owned()) << "another audio test held the devices for a minute";
    }

    // Reads the stream until it holds `wanted` samples from the first one at
    // the tone's level on, or six seconds pass (the first read after the
    // server's idle sink wakes can take two of them).
    static std::vector<std::int16_t> read_tone(MicrophoneStream& stream, std::size_t wanted) {
        std::vector<std::int16_t> heard;
        std::vector<std::int16_t> block(k_block_samples);
        const auto deadline = Clock::now() + std::chrono::seconds(6);
        while (Clock::now() < deadline) {
            auto got = stream.read(block);
            EXPECT_TRUE(got.has_value()) << got.error().text;
            if (!got || *got == 0) break;
            EXPECT_LE(*got, k_block_samples);
            const std::span<const std::int16_t> part(block.data(), *got);
            if (heard.empty()) {
                auto onset = first_at_least(part, static_cast<int>(k_tone_amplitude / 2));
                if (!onset) continue;
                heard.assign(part.begin() + static_cast<std::ptrdiff_t>(*onset), part.end());
            } else {
                heard.insert(heard.end(), part.begin(), part.end());
            }
            if (heard.size() >= wanted) break;
        }
        return heard;
    }

    // Asks the stream to stop and reads it to its end.
    static void drain(MicrophoneStream& stream, CaptureSession& session) {
        session.stop_requested = true;
        std::vector<std::int16_t> block(k_block_samples);
        for (int i = 0; i < 100; ++i) {
            auto got = stream.read(block);
            ASSERT_TRUE(got.has_value()) << got.error().text;
            if (*got == 0) return;
        }
        ADD_FAILURE() << "the stream did not end after the stop request";
    }

    static void expect_tone(std::span<const std::int16_t> heard) {
        ASSERT_GE(heard.size(), 4800u) << "the fed tone did not arrive";
        // Skip the first 0.1 s, where the tone may still be starting.
        const auto steady = heard.subspan(1600, 3200);
        EXPECT_NEAR(dominant_frequency(steady, 16000), k_tone_frequency, 10);
        EXPECT_NEAR(peak_of(steady), k_tone_amplitude, k_tone_amplitude * 0.1);
    }

    std::unique_ptr<CaptureBackend> m_backend = make_capture_backend();
    std::optional<std::string> m_feed;
    std::optional<std::string> m_microphone;
    std::optional<std::string> m_speaker_monitor;
    std::optional<AudioTestLock> m_lock;
};

TEST_F(WasapiCapture, ListsTheActiveMicrophonesByNameAndNoOutputs) {
    auto list = m_backend->list_microphones();
    ASSERT_TRUE(list.has_value()) << list.error().text;
    ASSERT_FALSE(list->empty());
    for (const Microphone& microphone : *list) {
        EXPECT_FALSE(microphone.id.empty());
        EXPECT_FALSE(microphone.name.empty());
    }
    const auto named = [&](std::string_view name) {
        return std::count_if(list->begin(), list->end(), [&](const Microphone& m) { return m.name == name; });
    };
    EXPECT_EQ(named("Virtual-microphone"), 1);
    // Outputs are listed only through their monitors.
    EXPECT_EQ(named("Microphone-feed"), 0);
    EXPECT_EQ(named("Speakers"), 0);
}

TEST_F(WasapiCapture, FindDeviceUsesTheChosenMicrophoneOrTheDefault) {
    auto fallback = m_backend->find_device("");
    ASSERT_TRUE(fallback.has_value()) << fallback.error().text;
    EXPECT_FALSE(fallback->chosen_missing);
    EXPECT_FALSE(fallback->bluetooth);

    struct Case {
        const char* label;
        std::string chosen;
        std::string expected_id;
        bool missing;
    };
    const Case cases[] = {
        {"a connected microphone", *m_microphone, *m_microphone, false},
        {"an unknown id", "{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}", fallback->id, true},
        {"an output device's id", *m_feed, fallback->id, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto found = m_backend->find_device(c.chosen);
        ASSERT_TRUE(found.has_value()) << found.error().text;
        EXPECT_EQ(found->id, c.expected_id);
        EXPECT_EQ(found->chosen_missing, c.missing);
    }
}

TEST_F(WasapiCapture, OpensAtTheProgramRateOrTheDeviceRateForMemos) {
    struct Case {
        const char* label;
        std::string id;
        CapturePurpose purpose;
        std::uint32_t rate;
    };
    // The speakers' monitor runs at 48 kHz, the microphone at 16 kHz.
    const Case cases[] = {
        {"dictation from a 48 kHz device", *m_speaker_monitor, CapturePurpose::Dictation, 16000},
        {"memo from a 48 kHz device", *m_speaker_monitor, CapturePurpose::Memo, 48000},
        {"memo from a 16 kHz device", *m_microphone, CapturePurpose::Memo, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto device = m_backend->open_device(DeviceChoice{c.id, false, false}, c.purpose);
        ASSERT_TRUE(device.has_value()) << device.error().text;
        EXPECT_EQ((*device)->id(), c.id);
        EXPECT_EQ((*device)->rate(), c.rate);
        ASSERT_TRUE((*device)->start().has_value());
        // Packets come at the device's pace, silent or not.
        std::vector<std::int16_t> queue;
        const auto deadline = Clock::now() + std::chrono::seconds(4);
        while (queue.empty() && Clock::now() < deadline) {
            auto packet = (*device)->read_packet(queue);
            ASSERT_TRUE(packet.has_value()) << packet.error().text;
            if (!*packet) {
                ASSERT_TRUE((*device)->wait(std::chrono::milliseconds(200)).has_value());
            }
        }
        EXPECT_FALSE(queue.empty());
        EXPECT_TRUE((*device)->stop().has_value());
        EXPECT_TRUE((*device)->reset().has_value());
        EXPECT_TRUE((*device)->check().has_value());
    }
}

TEST_F(WasapiCapture, OpeningAnUnknownDeviceFailsWithTheStepAndReason) {
    auto device =
        m_backend->open_device(DeviceChoice{"{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}", false, false},
                               CapturePurpose::Dictation);
    ASSERT_FALSE(device.has_value());
    const std::string& text = device.error().text;
    const std::string prefix = "opening the microphone: ";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_GT(text.size(), prefix.size());
    // The system's message comes without its line break and full stop.
    EXPECT_NE(text.back(), '.');
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST_F(WasapiCapture, StreamDeliversTheFedToneThenEndsOnStop) {
    ToneFeeder feeder(*m_feed, k_tone_frequency, k_tone_amplitude);
    ASSERT_TRUE(feeder.running());
    CaptureSession session;
    auto stream = MicrophoneStream::open_direct(*m_backend, "", CapturePurpose::Dictation, session, [](auto) {});
    ASSERT_TRUE(stream.has_value()) << stream.error().text;
    EXPECT_EQ((*stream)->rate(), 16000u);
    expect_tone(read_tone(**stream, 4800));
    drain(**stream, session);
    EXPECT_GE(session.levels.peak(), static_cast<std::uint32_t>(k_tone_amplitude * 0.9));
}

TEST_F(WasapiCapture, KeptMicrophoneRestartsForTheNextDictation) {
    ToneFeeder feeder(*m_feed, k_tone_frequency, k_tone_amplitude);
    ASSERT_TRUE(feeder.running());
    LogLines log;
    MicrophoneKeeper keeper(*m_backend, MicrophoneKeeperOptions{std::chrono::seconds(120), log.sink()});
    keeper.start_keeper("");
    // Watching means both the device notices and the wake-up notice are in.
    ASSERT_TRUE(eventually([&] { return keeper.watching(); })) << ::testing::PrintToString(log.lines());

    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE("dictation " + std::to_string(dictation));
        CaptureSession session;
        auto stream = MicrophoneStream::open(keeper, session);
        ASSERT_TRUE(stream.has_value()) << stream.error().text;
        // The second dictation takes the kept device: it is no longer kept.
        EXPECT_FALSE(keeper.keeps_device());
        expect_tone(read_tone(**stream, 4800));
        drain(**stream, session);
        EXPECT_TRUE(keeper.keeps_device());
    }
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace orlato
