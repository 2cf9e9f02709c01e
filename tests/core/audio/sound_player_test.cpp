/*
 * Plays sounds through a SoundPlayer whose speakers are a fake that notes each device call as a
 * line of text. The calls can come after play has returned, so the tests wait for a number of
 * lines, or destroy the player, before they compare. The order of the lines is the point: opening,
 * writing, starting, and the stop, flush or close between sounds.
 */
#include "core/audio/sound_player.h"

#include <gtest/gtest.h>

#include "fakes/fake_speakers.h"
#include "support/eventually.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using testing_support::eventually;
using testing_support::LogLines;
using Lines = std::vector<std::string>;

// An upper bound only: a wait ends as soon as the lines are there, so the full time is spent only
// by a failing test.
constexpr auto k_wait = std::chrono::seconds(5);

class SoundPlayerTest : public testing::Test {
protected:
    // One keep time fills both duration options. The default of 600 seconds keeps the speakers
    // from closing in the middle of a test.
    std::unique_ptr<SoundPlayer> make_player(SoundMode mode = SoundMode::Play,
                                             std::chrono::milliseconds keep = std::chrono::seconds(600)) {
        return std::make_unique<SoundPlayer>(std::make_unique<FakeSpeakerOutput>(m_speakers), mode,
                                             SoundPlayerOptions{keep, keep, m_log.sink()});
    }

    // Shared with the output that the player owns, so the lines can still be read after the player
    // is gone.
    std::shared_ptr<FakeSpeakerState> m_speakers = std::make_shared<FakeSpeakerState>();
    LogLines m_log;
};

TEST_F(SoundPlayerTest, OpensTheSpeakersAtTheirRateAndPlaysTheSound) {
    auto player = make_player();
    player->play(Sound::Ready);
    ASSERT_TRUE(m_speakers->wait_for_lines(3, k_wait));
    // 5280 is 110 ms at 48 kHz (48,000 × 0.11). The samples are written before the start, so the
    // stream has audio from its first moment.
    EXPECT_EQ(m_speakers->lines(), (Lines{"open speakers-1 48000", "write 5280", "start"}));
    EXPECT_EQ(m_speakers->writes()[0], synthesize_sound(Sound::Ready, 48000));
    player.reset();
    // Nothing waits here, so the player's destructor must have closed the speakers before it
    // returns.
    EXPECT_EQ(m_speakers->lines().back(), "close");
}

TEST_F(SoundPlayerTest, ASecondSoundWhilePlayingStartsAfreshFromItsBeginning) {
    auto player = make_player();
    player->play(Sound::Ready);
    ASSERT_TRUE(m_speakers->wait_for_lines(3, k_wait));
    // Well within the 110 ms of the first sound.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    player->play(Sound::Ready);
    ASSERT_TRUE(m_speakers->wait_for_lines(7, k_wait));
    // Stop and flush drop the rest of the first sound; the speakers stay open, so there is no
    // second open line.
    EXPECT_EQ(m_speakers->lines(), (Lines{"open speakers-1 48000", "write 5280", "start", "stop", "flush",
                                          "write 5280", "start"}));
}

TEST_F(SoundPlayerTest, OnlyWhatFitsBesideTheQueuedAudioIsWritten) {
    auto player = make_player();
    player->play(Sound::WarmUp);
    ASSERT_TRUE(m_speakers->wait_for_lines(2, k_wait));
    // Leaves room for 100 samples in a buffer of 24,000, so only the first 100 of the sound's
    // 5,280 are written.
    m_speakers->set_padding(24000 - 100);
    player->play(Sound::Stop);
    ASSERT_TRUE(m_speakers->wait_for_lines(3, k_wait));
    // The warm-up started the stream, so the sound needs no start.
    EXPECT_EQ(m_speakers->lines(), (Lines{"open speakers-1 48000", "start", "write 100"}));
}

TEST_F(SoundPlayerTest, ANewDefaultDeviceIsFollowedByTheReadySoundOnly) {
    auto player = make_player();
    player->play(Sound::WarmUp);
    ASSERT_TRUE(m_speakers->wait_for_lines(2, k_wait));
    m_speakers->set_default("speakers-2", 44100);
    player->play(Sound::Stop);  // plays where the stream is
    ASSERT_TRUE(m_speakers->wait_for_lines(3, k_wait));
    // Ready moves to the new device, and the sound is made again for its rate: 44,100 × 0.11 =
    // 4851 samples.
    player->play(Sound::Ready);
    ASSERT_TRUE(m_speakers->wait_for_lines(8, k_wait));
    EXPECT_EQ(m_speakers->lines(), (Lines{"open speakers-1 48000", "start", "write 5280", "stop", "close",
                                          "open speakers-2 44100", "write 4851", "start"}));
}

TEST_F(SoundPlayerTest, AMissingDeviceIsLoggedOnceUntilASoundPlays) {
    auto player = make_player();
    m_speakers->set_open_failure("Element not found");
    player->play(Sound::Ready);
    ASSERT_TRUE(eventually([&] { return m_log.lines().size() == 1; }));
    player->play(Sound::Stop);
    player->play(Sound::Ready);
    m_speakers->set_open_failure(std::nullopt);
    // Opening the speakers for a warm-up is enough to end the run of failures, so the next failure
    // is logged again.
    player->play(Sound::WarmUp);
    ASSERT_TRUE(m_speakers->wait_for_lines(2, k_wait));
    m_speakers->set_open_failure("Element not found");
    m_speakers->set_default("speakers-2", 48000);  // the open speakers are closed for the new device
    player->play(Sound::Ready);
    ASSERT_TRUE(eventually([&] { return m_log.lines().size() == 2; }));
    EXPECT_EQ(m_log.lines(),
              (Lines{"could not play a sound: opening the speakers failed: Element not found",
                     "could not play a sound: opening the speakers failed: Element not found"}));
}

TEST_F(SoundPlayerTest, TheSpeakersCloseWhenTheKeepTimePasses) {
    auto player = make_player(SoundMode::Play, std::chrono::milliseconds(20));
    player->play(Sound::Ready);
    ASSERT_TRUE(m_speakers->wait_for_lines(5, k_wait));
    EXPECT_EQ(m_speakers->lines(), (Lines{"open speakers-1 48000", "write 5280", "start", "stop", "close"}));
}

TEST_F(SoundPlayerTest, ASeparateCopyPlaysNothing) {
    auto player = make_player(SoundMode::Silent);
    player->play(Sound::Ready);
    // Destroying the player first lets it finish its work; without that, an empty list might only
    // mean that nothing had happened yet.
    player.reset();
    EXPECT_TRUE(m_speakers->lines().empty());
}

}  // namespace
}  // namespace orlato
