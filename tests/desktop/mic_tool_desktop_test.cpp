// The `mic` tool against the test server's virtual microphone.

#include <cmath>

#include "core/audio/audio_tools.h"
#include "desktop/desktop_support.h"
#include "platform/audio_capture.h"

namespace orlato {
namespace {

using desktop::ChildProcess;

// Feeds a known square tone to the virtual microphone with pacat and checks, word for word, what
// run_mic_tool prints after recording it. The fixture asks for a sound server before anything else
// is set up. Its one test goes through the tool twice, once with a loud tone and once with
// silence.
class MicToolDesktopTest : public desktop::DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        DesktopTest::SetUp();
    }
};

TEST_F(MicToolDesktopTest, ReportsThePeakOfAFedToneAndOfSilence) {
    struct Case {
        std::int16_t amplitude;
        const char* line;
    };
    // Three seconds at 16000 Hz make the 48000 samples, and 16384 is half of the 16-bit full scale
    // of 32768, hence 50%.
    for (const Case c : {Case{16384, "captured 48000 samples at 16000 Hz; peak level 50%"},
                         Case{0, "captured 48000 samples at 16000 Hz; peak level 0%"}}) {
        // Eight seconds of a square tone: long enough to cover the server's
        // wake-up and the three seconds recorded.
        std::vector<std::int16_t> samples(16000 * 8);
        // A square wave has its full amplitude in every sample, so the peak does not depend on
        // where in the tone the recording begins.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>((i / 20) % 2 ? c.amplitude : -c.amplitude);
        const std::filesystem::path raw = m_folder / "tone.raw";
        desktop::write_raw(raw, samples);
        ChildProcess feeder({"pacat", "-d", "micfeed", "--rate=16000", "--channels=1", "--format=s16le",
                             "--raw", raw.string()});
        auto backend = make_capture_backend();
        std::vector<std::string> printed;
        auto result = run_mic_tool(*backend, [&](std::string_view line) { printed.emplace_back(line); });
        ASSERT_TRUE(result) << result.error().text;
        EXPECT_EQ(printed, (std::vector<std::string>{
                               "recording 3 seconds from the default microphone; say something", c.line}));
    }
}

}  // namespace
}  // namespace orlato
