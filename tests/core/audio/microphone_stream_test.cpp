/*
 * Runs a MicrophoneStream against a fake capture backend and checks what each read hands out, when
 * the stream ends and what is logged. A test scripts packets or failures on the backend, opens the
 * stream, then reads until a block comes back empty or a read fails. Test and stream share one
 * session: the test sets requests and limits in it, and the stream writes levels and the silence
 * result back. Scripted packets and failures have to be in place before the call that is meant to
 * meet them.
 */
#include "core/audio/microphone_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "platform/audio_format.h"
#include "core/audio/sound_player.h"
#include "fakes/fake_capture.h"
#include "fakes/fake_speakers.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using testing_support::LogLines;

// Neighbouring samples differ, so a lost, repeated or swapped sample breaks a comparison:
// ramp(400, 1600) runs from 1600 to 1999.
std::vector<std::int16_t> ramp(std::size_t length, std::int16_t start) {
    std::vector<std::int16_t> samples(length);
    std::iota(samples.begin(), samples.end(), start);
    return samples;
}

class MicrophoneStreamTest : public testing::Test {
protected:
    void SetUp() override {
        m_backend.set_microphones({{"mic-1", "Built-in", false, 48000}, {"mic-2", "USB", false, 44100}},
                                  "mic-1");
    }

    // A failed open is recorded without ending the test and gives a null pointer. Tests that
    // expect an opening error therefore call open_direct themselves.
    std::unique_ptr<MicrophoneStream> open(std::string_view chosen = "",
                                           CapturePurpose purpose = CapturePurpose::Dictation) {
        auto stream = MicrophoneStream::open_direct(m_backend, chosen, purpose, m_session, m_log.sink());
        EXPECT_TRUE(stream) << stream.error().text;
        return stream ? std::move(*stream) : nullptr;
    }

    // The buffer is cut to the number of samples delivered, so an empty vector means the stream
    // has ended. A read error also gives an empty vector but fails the test, which is why tests
    // that expect an error call stream.read directly.
    std::vector<std::int16_t> read(MicrophoneStream& stream, std::size_t count = k_block_samples) {
        std::vector<std::int16_t> buffer(count);
        auto got = stream.read(buffer);
        EXPECT_TRUE(got) << got.error().text;
        buffer.resize(got ? *got : 0);
        return buffer;
    }

    FakeCaptureBackend m_backend;
    CaptureSession m_session;
    LogLines m_log;
};

TEST_F(MicrophoneStreamTest, HandsOutFullBlocksThenWhatIsThere) {
    // Blocks do not follow packet borders: the first read of 1,600 takes this whole packet and 600
    // samples of the next, which leaves 400 for the second read.
    m_backend.queue_packet({ramp(1000, 0)});
    m_backend.queue_packet({ramp(1000, 1000)});
    auto stream = open();
    EXPECT_EQ(stream->rate(), 16000u);
    EXPECT_EQ(read(*stream), ramp(1600, 0));
    EXPECT_EQ(read(*stream), ramp(400, 1600));
    EXPECT_EQ(m_session.levels.samples(), 2000u);
    EXPECT_EQ(m_session.levels.peak(), 1999u);
    EXPECT_EQ(m_session.levels.indicator(), 1999u);
}

TEST_F(MicrophoneStreamTest, AStopRequestHandsOutTheBufferedAudioFirstThenZero) {
    for (int i = 0; i < 3; ++i) m_backend.queue_packet({ramp(1000, static_cast<std::int16_t>(1000 * i))});
    auto stream = open();
    EXPECT_EQ(read(*stream), ramp(1600, 0));
    // Of the 3,000 samples queued, 1,600 are gone, so 1,400 remain. The device stays open while
    // these are handed out; only the empty read after them closes it.
    m_session.stop_requested = true;
    EXPECT_EQ(read(*stream), ramp(1400, 1600));
    EXPECT_EQ(m_backend.counts().closed, 0);
    EXPECT_TRUE(read(*stream).empty());
    // Ended: the device was stopped, reset and (without a keeper) closed.
    const auto counts = m_backend.counts();
    EXPECT_GE(counts.stopped, 1);
    EXPECT_EQ(counts.resets, 1);
    EXPECT_EQ(counts.closed, 1);
    EXPECT_TRUE(read(*stream).empty());
}

TEST_F(MicrophoneStreamTest, SilentPacketsGiveZerosNotErrors) {
    // The second field marks the packet as silent, so its 1234 samples must come out as zeros. The
    // next packet is silent and empty, and adds nothing to the 800.
    m_backend.queue_packet({std::vector<std::int16_t>(800, 1234), true});
    m_backend.queue_packet({{}, true});
    auto stream = open();
    EXPECT_EQ(read(*stream), std::vector<std::int16_t>(800, 0));
}

TEST_F(MicrophoneStreamTest, FiveSecondsWithoutAudioIsAnError) {
    auto stream = open();
    std::vector<std::int16_t> buffer(k_block_samples);
    auto got = stream->read(buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), (Error{ErrorKind::Capture, "the microphone stopped delivering audio"}));
    // The stream gives up after 25 waits without a packet; spread over five seconds, that is 200
    // ms a wait.
    EXPECT_EQ(m_backend.counts().waits, 25);
    EXPECT_EQ(m_backend.counts().closed, 1);
    // The error stays: the stream does not read from a closed device.
    EXPECT_FALSE(stream->read(buffer));
}

TEST_F(MicrophoneStreamTest, AFailingDeviceHandsOutWhatItCapturedBeforeTheError) {
    // 1,500 samples are there before the failure. The two reads are joined and compared as a
    // whole, so the error may only surface once all of them are out.
    m_backend.queue_packet({ramp(1000, 1)});
    m_backend.queue_packet({ramp(500, 2000)});
    m_backend.fail_reads_after_packets("reading from the microphone: Connection terminated");
    auto stream = open();
    // The first read takes the whole block that was there before the failure.
    std::vector<std::int16_t> captured = read(*stream, 1200);
    const std::vector<std::int16_t> rest = read(*stream);
    captured.insert(captured.end(), rest.begin(), rest.end());
    std::vector<std::int16_t> expected = ramp(1000, 1);
    const std::vector<std::int16_t> second = ramp(500, 2000);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(captured, expected);
    std::vector<std::int16_t> buffer(k_block_samples);
    auto failed = stream->read(buffer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (Error{ErrorKind::Capture, "reading from the microphone: Connection terminated"}));
    // A device that failed is closed, never kept.
    EXPECT_EQ(m_backend.counts().closed, 1);
    EXPECT_FALSE(stream->read(buffer));
}

TEST_F(MicrophoneStreamTest, OpeningErrorsCarryTheStepAndTheCaptureKind) {
    m_backend.fail_next_open("Access is denied");
    auto stream =
        MicrophoneStream::open_direct(m_backend, "", CapturePurpose::Dictation, m_session, m_log.sink());
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), (Error{ErrorKind::Capture, "opening the microphone: Access is denied"}));

    m_backend.fail_next_start("The device is busy");
    stream = MicrophoneStream::open_direct(m_backend, "", CapturePurpose::Dictation, m_session, m_log.sink());
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().text, "starting the microphone: The device is busy");
    // The count covers both attempts, so there was one close in all: a device that opened but did
    // not start must not stay open.
    EXPECT_EQ(m_backend.counts().closed, 1);
}

TEST_F(MicrophoneStreamTest, AMissingChosenMicrophoneFallsBackToTheDefaultWithALogLine) {
    auto stream = open("unplugged");
    EXPECT_EQ(m_backend.opened_ids(), std::vector<std::string>{"mic-1"});
    EXPECT_EQ(m_log.lines(),
              std::vector<std::string>{"the chosen microphone is not connected; using the default one"});
    // The purpose matters for the rate: this memo runs at the 44,100 listed for mic-2, while a
    // dictation on the 48,000 Hz mic-1 reports 16,000. The microphone is found, so no second line
    // is logged.
    stream = open("mic-2", CapturePurpose::Memo);
    EXPECT_EQ(stream->rate(), 44100u);
    EXPECT_EQ(m_log.lines().size(), 1u);
}

TEST_F(MicrophoneStreamTest, TheSilenceLimitEndsTheDictationOnceWithTheStopSound) {
    auto speakers = std::make_shared<FakeSpeakerState>();
    SoundPlayer player(std::make_unique<FakeSpeakerOutput>(speakers), SoundMode::Play);
    // The limit is in minutes. At 16,000 samples a second it is 960,000 samples, or 600 packets of
    // 1,600. The packets hold 3s and carry no silent flag, so very quiet sound has to count as
    // silence too.
    m_session.stop_after_silence = 1;
    m_session.stop_sound = true;
    // The session keeps a plain pointer. The player is declared before the stream, so it is
    // destroyed after it.
    m_session.sounds = &player;
    // One minute of silence and a little more.
    for (int i = 0; i < 610; ++i) m_backend.queue_packet({std::vector<std::int16_t>(1600, 3)});
    auto stream = open();
    std::size_t total = 0;
    for (;;) {
        std::vector<std::int16_t> block = read(*stream);
        if (block.empty()) break;
        total += block.size();
    }
    // The limit is reached after 960,000 samples; what the device captured
    // before it was stopped (the packets queued beyond) is still handed out.
    EXPECT_EQ(total, 610u * 1600u);
    EXPECT_TRUE(m_session.silence_stopped);
    EXPECT_TRUE(m_session.stop_requested);
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{"nothing was said for 1 min: the dictation has ended"});
    ASSERT_TRUE(speakers->wait_for_lines(3, std::chrono::seconds(5)));
    EXPECT_EQ(speakers->lines()[1], "write 5280");  // the stop sound at 48 kHz
}

TEST_F(MicrophoneStreamTest, HoldingTheKeyKeepsTheDictationGoing) {
    m_session.stop_after_silence = 1;
    m_session.key_held = true;
    // 700 packets are 70 seconds, ten more than the limit, so only the held key can keep the stop
    // from coming.
    for (int i = 0; i < 700; ++i) m_backend.queue_packet({std::vector<std::int16_t>(1600, 0)});
    auto stream = open();
    for (int i = 0; i < 700; ++i) ASSERT_EQ(read(*stream).size(), 1600u) << i;
    EXPECT_FALSE(m_session.stop_requested);
    EXPECT_FALSE(m_session.silence_stopped);
}

}  // namespace
}  // namespace orlato
