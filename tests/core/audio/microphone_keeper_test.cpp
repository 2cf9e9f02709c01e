/*
 * Checks when a microphone device is kept ready between dictations and when it is closed instead.
 * Each dictation opens a MicrophoneStream through the keeper; at its end the device is either kept
 * for the next one or closed. The keeper does part of its work on its own thread, so tests poll
 * with eventually() for what happens there, and read the fake backend's opened, started and closed
 * counts to tell a restart from a fresh open.
 */
#include "core/audio/microphone_keeper.h"

#include <gtest/gtest.h>

#include "platform/audio_format.h"
#include "core/audio/microphone_stream.h"
#include "fakes/fake_capture.h"
#include "support/eventually.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using testing_support::eventually;
using testing_support::LogLines;

class MicrophoneKeeperTest : public testing::Test {
protected:
    void SetUp() override {
        m_backend.set_microphones({{"mic-1", "Built-in", false, 48000},
                                   {"mic-2", "USB", false, 48000},
                                   {"headset", "Headset", true, 16000}},
                                  "mic-1");
    }

    void start_keeper(std::string chosen = "",
                      std::chrono::milliseconds keep_for = std::chrono::seconds(120)) {
        m_keeper =
            std::make_unique<MicrophoneKeeper>(m_backend, MicrophoneKeeperOptions{keep_for, m_log.sink()});
        m_keeper->start_keeper(std::move(chosen));
        // A device is kept only while the keeper receives device notices, so a dictation started
        // before this point might not leave one behind. A failed ASSERT here ends only this
        // helper, not the test that called it.
        ASSERT_TRUE(eventually([&] { return m_keeper->watching(); }));
    }

    // One dictation: opens a stream, reads one packet, stops and reads to the end.
    void dictate() {
        CaptureSession session;
        m_backend.queue_packet({std::vector<std::int16_t>(160, 7)});
        auto stream = MicrophoneStream::open(*m_keeper, session);
        ASSERT_TRUE(stream) << stream.error().text;
        std::vector<std::int16_t> buffer(k_block_samples);
        // The fallback values make a read error fail the check: an error counts as 0 here, where
        // 160 is expected, and as 1 below, where 0 marks the end of the stream.
        ASSERT_EQ((*stream)->read(buffer).value_or(0), 160u);
        session.stop_requested = true;
        ASSERT_EQ((*stream)->read(buffer).value_or(1), 0u);
    }

    FakeCaptureBackend m_backend;
    LogLines m_log;
    // Declared last so that it is destroyed first: the keeper works with m_backend and writes to
    // m_log, and both must still exist while it shuts down.
    std::unique_ptr<MicrophoneKeeper> m_keeper;
};

TEST_F(MicrophoneKeeperTest, TheNextDictationRestartsTheKeptDevice) {
    start_keeper();
    dictate();
    ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    dictate();
    const auto counts = m_backend.counts();
    // One open with two starts means the second dictation reused the device. It stays open until
    // the keeper itself is destroyed.
    EXPECT_EQ(counts.opened, 1);
    EXPECT_EQ(counts.started, 2);
    EXPECT_EQ(counts.closed, 0);
    EXPECT_TRUE(m_log.lines().empty());
    m_keeper.reset();
    EXPECT_EQ(m_backend.counts().closed, 1);
}

// Each event makes the kept device stale: the keeper closes it and the next
// dictation opens the microphone afresh.
TEST_F(MicrophoneKeeperTest, EventsDropTheKeptDevice) {
    struct Case {
        const char* name;
        // Notices and a new choice raise the generation. The last two cases send no notice; the
        // keeper finds the problem only when woken, and the test makes no claim about the
        // generation there.
        bool raises_generation;
        std::function<void(FakeCaptureBackend&, MicrophoneKeeper&)> event;
    };
    const Case cases[] = {
        {"device change", true, [](FakeCaptureBackend& b, MicrophoneKeeper&) { b.fire_devices_changed(); }},
        {"wake from sleep", true, [](FakeCaptureBackend& b, MicrophoneKeeper&) { b.fire_resumed(); }},
        {"another chosen microphone", true,
         [](FakeCaptureBackend&, MicrophoneKeeper& k) { k.set_chosen("mic-2"); }},
        {"the default moved without a notice", false,
         [](FakeCaptureBackend& b, MicrophoneKeeper& k) {
             b.set_microphones({{"mic-1", "Built-in", false, 48000}, {"mic-2", "USB", false, 48000}},
                               "mic-2");
             k.wake();
         }},
        {"the device stopped answering", false,
         [](FakeCaptureBackend& b, MicrophoneKeeper& k) {
             b.fail_next_check("The device is gone");
             k.wake();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again by hand because the case that moves the default also changes the microphone
        // list. The backend's counts run on across cases, which is why the checks below compare
        // with values taken before the event.
        SetUp();
        start_keeper();
        dictate();
        ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
        const int closed_before = m_backend.counts().closed;
        const std::uint64_t generation = m_keeper->generation();
        c.event(m_backend, *m_keeper);
        ASSERT_TRUE(eventually([&] { return !m_keeper->keeps_device(); }));
        // The keeper closes the device just after letting go of it.
        EXPECT_TRUE(eventually([&] { return m_backend.counts().closed == closed_before + 1; }));
        if (c.raises_generation) {
            EXPECT_GT(m_keeper->generation(), generation);
        }
        const int opened_before = m_backend.counts().opened;
        dictate();
        EXPECT_EQ(m_backend.counts().opened, opened_before + 1);
        // Without this, the next start_keeper() would build the new keeper before the assignment
        // destroyed the old one, and two keepers would share the backend for a moment.
        m_keeper.reset();
    }
}

TEST_F(MicrophoneKeeperTest, ChoosingTheSameMicrophoneChangesNothing) {
    start_keeper("mic-2");
    dictate();
    ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    const std::uint64_t generation = m_keeper->generation();
    m_keeper->set_chosen("mic-2");
    EXPECT_EQ(m_keeper->generation(), generation);
    dictate();
    EXPECT_EQ(m_backend.counts().opened, 1);
}

TEST_F(MicrophoneKeeperTest, ABluetoothMicrophoneIsNeverKept) {
    start_keeper("headset");
    dictate();
    // Checked without waiting: the device is already closed when the dictation returns, not later
    // by the keeper's thread.
    EXPECT_EQ(m_backend.counts().closed, 1);
    EXPECT_FALSE(m_keeper->keeps_device());
    dictate();
    EXPECT_EQ(m_backend.counts().opened, 2);
}

TEST_F(MicrophoneKeeperTest, TheKeptDeviceClosesAtItsDeadline) {
    start_keeper("", std::chrono::milliseconds(30));
    dictate();
    // The test does not first check that the device is kept, since the 30 ms may be over before it
    // could look.
    ASSERT_TRUE(eventually([&] { return m_backend.counts().closed == 1; }));
    EXPECT_FALSE(m_keeper->keeps_device());
}

TEST_F(MicrophoneKeeperTest, AKeptDeviceThatDoesNotStartIsOpenedAgain) {
    start_keeper();
    dictate();
    ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    // The failure hits the restart of the kept device. The dictation must still succeed by opening
    // the microphone a second time, with the reason going to the log only.
    m_backend.fail_next_start("The device is in use");
    dictate();
    EXPECT_EQ(m_backend.counts().opened, 2);
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{"the microphone that was kept ready did not start; "
                                                      "opening it again: starting the microphone: "
                                                      "The device is in use"});
}

TEST_F(MicrophoneKeeperTest, WithoutNoticesNothingIsKeptAndTheFailureIsLoggedOnce) {
    m_backend.fail_watch("watching the audio devices: Class not registered");
    // Built directly, because the fixture's start_keeper() waits for watching(), which cannot
    // become true while the watch fails.
    m_keeper = std::make_unique<MicrophoneKeeper>(
        m_backend, MicrophoneKeeperOptions{std::chrono::seconds(120), m_log.sink()});
    m_keeper->start_keeper("");
    dictate();
    dictate();
    m_keeper->wake();
    EXPECT_EQ(m_backend.counts().opened, 2);
    EXPECT_FALSE(m_keeper->keeps_device());
    ASSERT_TRUE(eventually([&] { return !m_log.lines().empty(); }));
    // The keeper tries again at every wake but says it once.
    m_backend.fail_watch(std::nullopt);
    m_keeper->wake();
    ASSERT_TRUE(eventually([&] { return m_keeper->watching(); }));
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{"the microphone is not kept ready: watching the audio "
                                                      "devices: Class not registered"});
    dictate();
    EXPECT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
}

TEST_F(MicrophoneKeeperTest, NoticesThatEndAreStartedAgainOnceTheServerAnswers) {
    start_keeper();
    dictate();
    ASSERT_TRUE(m_keeper->keeps_device());
    // The server went away and is not back yet: the first attempts fail.
    m_backend.fail_watch("watching the audio devices: Connection refused");
    m_backend.fire_watch_ended();
    EXPECT_TRUE(eventually([&] { return !m_keeper->keeps_device() && !m_backend.watched(); }));
    EXPECT_FALSE(m_keeper->watching());
    dictate();
    EXPECT_FALSE(m_keeper->keeps_device());
    // Once it answers, the keeper watches again without being woken, and
    // the notices reach it again.
    m_backend.fail_watch(std::nullopt);
    // No wake() comes before this wait, so it passes only if the keeper retries by itself.
    ASSERT_TRUE(eventually([&] { return m_keeper->watching(); }));
    dictate();
    ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    m_backend.fire_devices_changed();
    EXPECT_TRUE(eventually([&] { return !m_keeper->keeps_device(); }));
}

TEST_F(MicrophoneKeeperTest, ADeviceOpenedBeforeAChangeIsNotKept) {
    start_keeper();
    CaptureSession session;
    m_backend.queue_packet({std::vector<std::int16_t>(160, 7)});
    auto stream = MicrophoneStream::open(*m_keeper, session);
    ASSERT_TRUE(stream);
    // The change arrives while the stream is in use, so the device belongs to an outdated state by
    // the time the stream gives it back.
    m_backend.fire_devices_changed();
    session.stop_requested = true;
    std::vector<std::int16_t> buffer(k_block_samples);
    // Reads past the queued packet to the end of the stream. An error counts as 0, so it ends the
    // loop instead of repeating forever.
    while ((*stream)->read(buffer).value_or(0) > 0) {
    }
    EXPECT_EQ(m_backend.counts().closed, 1);
    EXPECT_FALSE(m_keeper->keeps_device());
}

TEST_F(MicrophoneKeeperTest, WithoutTheThreadDevicesAreClosed) {
    MicrophoneKeeper keeper(m_backend, MicrophoneKeeperOptions{std::chrono::seconds(120), m_log.sink()});
    CaptureSession session;
    session.stop_requested = true;
    auto stream = MicrophoneStream::open(keeper, session);
    ASSERT_TRUE(stream);
    std::vector<std::int16_t> buffer(k_block_samples);
    EXPECT_EQ((*stream)->read(buffer).value_or(1), 0u);
    // The stream is still in scope here, so the device is given up when a read reaches the end,
    // not when the stream is destroyed. As this keeper was never started, it closes the device at
    // once.
    EXPECT_EQ(m_backend.counts().closed, 1);
}

}  // namespace
}  // namespace orlato
