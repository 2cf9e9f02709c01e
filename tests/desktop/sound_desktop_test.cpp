// The ready and stop sounds played through PulseAudio and recorded again
// from the monitor of the test server's "speakers" sink (48 kHz stereo).

#include <algorithm>
#include <cmath>

#include "core/audio/sound_player.h"
#include "desktop/desktop_support.h"
#include "platform/speakers.h"

namespace orlato {
namespace {

using desktop::ChildProcess;
using desktop::eventually;

class SoundDesktopTest : public desktop::DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        DesktopTest::SetUp();
    }

    // Records the speakers while the action runs, then returns the left
    // channel from the first sample that is not silent.
    template <class Action>
    std::vector<std::int16_t> record_speakers(Action action) {
        const std::filesystem::path raw = m_folder / "speakers.raw";
        ChildProcess recorder({"parec", "--latency-msec=20", "-d", "speakers.monitor", "--rate=48000",
                               "--channels=2", "--format=s16le", "--raw", raw.string()});
        EXPECT_TRUE(recorder.started());
        // The monitor delivers nothing for a moment after the recorder connects.
        EXPECT_TRUE(eventually(
            [&] {
                std::error_code ignored;
                return std::filesystem::file_size(raw, ignored) > 4800 * 4 && !ignored;
            },
            std::chrono::seconds(10)));
        action();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        recorder.terminate();
        recorder.wait();
        const std::vector<std::int16_t> stereo = desktop::read_raw(raw);
        std::vector<std::int16_t> left;
        bool started = false;
        for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
            EXPECT_EQ(stereo[i], stereo[i + 1]) << "the channels differ at frame " << i / 2;
            if (stereo[i] != 0) started = true;
            if (started) left.push_back(stereo[i]);
        }
        return left;
    }
};

// The fundamental from upward zero crossings between 20 and 80 ms, after the
// click and the pitch glide.
double pitch(const std::vector<std::int16_t>& samples) {
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    for (std::size_t i = 960; i < 3840 && i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * 48000.0 / static_cast<double>(last - first);
}

TEST_F(SoundDesktopTest, TheReadySoundPlaysAt784HzWithItsPeak) {
    SoundPlayer player(make_speaker_output(), SoundMode::Play);
    const std::vector<std::int16_t> heard = record_speakers([&] { player.play(Sound::Ready); });
    ASSERT_GT(heard.size(), 5280u);
    std::uint32_t peak = 0;
    for (std::int16_t sample : heard)
        peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(sample)));
    EXPECT_EQ(peak, 7208u);
    EXPECT_NEAR(pitch(heard), 784.0, 4.0);
    // The server passes the sound through untouched: it is heard sample for
    // sample as synthesized (from its first sample that is not zero).
    std::vector<std::int16_t> expected = synthesize_sound(Sound::Ready, 48000);
    expected.erase(expected.begin(),
                   std::find_if(expected.begin(), expected.end(), [](std::int16_t s) { return s != 0; }));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
}

TEST_F(SoundDesktopTest, TheStopSoundFollowsOnTheOpenSpeakers) {
    SoundPlayer player(make_speaker_output(), SoundMode::Play);
    player.play(Sound::WarmUp);
    const std::vector<std::int16_t> heard = record_speakers([&] { player.play(Sound::Stop); });
    ASSERT_GT(heard.size(), 5280u);
    std::uint32_t peak = 0;
    for (std::int16_t sample : heard)
        peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(sample)));
    EXPECT_EQ(peak, 6225u);
    EXPECT_NEAR(pitch(heard), 523.25, 3.0);
}

}  // namespace
}  // namespace orlato
