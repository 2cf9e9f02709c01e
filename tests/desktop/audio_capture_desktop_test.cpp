// The PulseAudio capture adapter against a real server: the virtual
// microphone of scripts/desktop-env.sh is fed with pacat, and what the
// program's stream reads must be exactly what was fed.

#include <algorithm>

#include "platform/audio_format.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/microphone_stream.h"
#include "desktop/desktop_support.h"
#include "platform/audio_capture.h"

namespace orlato {
namespace {

using desktop::ChildProcess;
using desktop::command_output;
using desktop::eventually;

class AudioCaptureDesktopTest : public desktop::DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        DesktopTest::SetUp();
        m_backend = make_capture_backend();
    }
    void TearDown() override {
        for (const std::string& module : m_modules) command_output("pactl unload-module " + module);
        DesktopTest::TearDown();
    }

    // Loads a module and unloads it at the end of the test.
    std::string load_module(const std::string& arguments) {
        std::string module = command_output("pactl load-module " + arguments);
        EXPECT_FALSE(module.empty()) << arguments;
        m_modules.push_back(module);
        return module;
    }
    void unload_module(const std::string& module) {
        command_output("pactl unload-module " + module);
        m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
    }

    std::unique_ptr<ChildProcess> feed(const std::vector<std::int16_t>& samples) {
        const std::filesystem::path raw = m_folder / "feed.raw";
        desktop::write_raw(raw, samples);
        auto child = std::make_unique<ChildProcess>(
            std::vector<std::string>{"pacat", "-d", "micfeed", "--rate=16000", "--channels=1",
                                     "--format=s16le", "--raw", raw.string()});
        EXPECT_TRUE(child->started());
        return child;
    }

    std::unique_ptr<CaptureBackend> m_backend;
    std::vector<std::string> m_modules;
};

TEST_F(AudioCaptureDesktopTest, TheStreamReadsExactlyWhatWasFed) {
    CaptureSession session;
    session.stop_after_silence = 0;
    auto stream = MicrophoneStream::open_direct(*m_backend, "", CapturePurpose::Dictation, session);
    ASSERT_TRUE(stream) << stream.error().text;
    EXPECT_EQ((*stream)->rate(), 16000u);

    // The server's idle source can take a second or two to deliver its first
    // samples after a stream connects, and what is played into it meanwhile
    // is lost; the feed starts once the stream delivers.
    std::vector<std::int16_t> captured;
    std::vector<std::int16_t> block(k_block_samples);
    auto first = (*stream)->read(block);
    ASSERT_TRUE(first) << first.error().text;
    const std::vector<std::int16_t> fed = desktop::noise(16000 * 2, 7);
    auto feeder = feed(fed);
    // Read while pacat plays, then half a second more.
    bool fed_all = false;
    const auto end_by = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::chrono::steady_clock::time_point after_feed;
    while (std::chrono::steady_clock::now() < end_by) {
        auto got = (*stream)->read(block);
        ASSERT_TRUE(got) << got.error().text;
        captured.insert(captured.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
        if (!fed_all && feeder->finished()) {
            fed_all = true;
            after_feed = std::chrono::steady_clock::now();
        }
        if (fed_all && std::chrono::steady_clock::now() - after_feed > std::chrono::milliseconds(500)) break;
    }
    ASSERT_TRUE(fed_all);
    session.stop_requested = true;
    while ((*stream)->read(block).value_or(0) > 0) {
    }

    auto start = std::search(captured.begin(), captured.end(), fed.begin(), fed.begin() + 64);
    ASSERT_NE(start, captured.end()) << "the fed audio was not found in " << captured.size() << " samples";
    const auto offset = static_cast<std::size_t>(start - captured.begin());
    ASSERT_GE(captured.size() - offset, fed.size());
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), start)) << "the audio differs after its start";
    EXPECT_EQ(session.levels.peak(), 8192u);
}

TEST_F(AudioCaptureDesktopTest, ListsMicrophonesByNameWithoutMonitors) {
    auto microphones = m_backend->list_microphones();
    ASSERT_TRUE(microphones) << microphones.error().text;
    EXPECT_EQ(*microphones, (std::vector<Microphone>{{"virtmic", "Virtual-microphone"}}));

    auto fallback = m_backend->find_device("no-such-microphone");
    ASSERT_TRUE(fallback) << fallback.error().text;
    EXPECT_EQ(fallback->id, "virtmic");
    EXPECT_TRUE(fallback->chosen_missing);
}

TEST_F(AudioCaptureDesktopTest, ABluetoothSourceIsKnownByItsBus) {
    load_module(
        "module-remap-source source_name=headset master=micfeed.monitor "
        "source_properties=device.bus=bluetooth");
    auto headset = m_backend->find_device("headset");
    ASSERT_TRUE(headset) << headset.error().text;
    EXPECT_EQ(headset->id, "headset");
    EXPECT_TRUE(headset->bluetooth);
    EXPECT_FALSE(headset->chosen_missing);
    EXPECT_FALSE(m_backend->find_device("")->bluetooth);
}

TEST_F(AudioCaptureDesktopTest, AMemoRecordsAtTheSourceRate) {
    load_module("module-null-sink sink_name=wide rate=44100 channels=1");
    load_module("module-remap-source source_name=widemic master=wide.monitor");
    auto device = m_backend->open_device(DeviceChoice{"widemic", false, false}, CapturePurpose::Memo);
    ASSERT_TRUE(device) << device.error().text;
    EXPECT_EQ((*device)->rate(), 44100u);
}

TEST_F(AudioCaptureDesktopTest, OpeningAMissingSourceGivesTheStepAndReason) {
    auto device = m_backend->open_device(DeviceChoice{"gone", false, false}, CapturePurpose::Dictation);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().text, "opening the microphone: No such entity");
}

class KeeperDesktopTest : public AudioCaptureDesktopTest {
protected:
    void SetUp() override {
        AudioCaptureDesktopTest::SetUp();
        if (IsSkipped()) return;
        m_keeper = std::make_unique<MicrophoneKeeper>(*m_backend);
        m_keeper->start_keeper("");
        ASSERT_TRUE(eventually([&] { return m_keeper->watching(); }));
    }
    void TearDown() override {
        m_keeper.reset();
        AudioCaptureDesktopTest::TearDown();
    }

    // One short dictation: some audio is read, then the stream ends.
    void dictate() {
        CaptureSession session;
        auto stream = MicrophoneStream::open(*m_keeper, session);
        ASSERT_TRUE(stream) << stream.error().text;
        std::vector<std::int16_t> block(k_block_samples);
        auto got = (*stream)->read(block);
        ASSERT_TRUE(got) << got.error().text;
        ASSERT_GT(*got, 0u);
        session.stop_requested = true;
        while ((*stream)->read(block).value_or(0) > 0) {
        }
    }

    // Kills the test's sound server and starts it again in the same place,
    // with the same devices.
    static void restart_sound_server() {
        const std::string server = std::getenv("PULSE_SERVER");
        const std::string root = server.substr(5, server.rfind('/') - 5);  // unix:<root>/pulse.sock
        command_output(std::string("bash -c 'source \"") + ORLATO_DESKTOP_SCRIPT +
                       "\" && desktop_env_restart_pulse \"" + root + "\"'");
        ASSERT_EQ(command_output("pactl get-default-source"), "virtmic");
    }

    std::unique_ptr<MicrophoneKeeper> m_keeper;
};

TEST_F(KeeperDesktopTest, StartingAndStoppingTheKeptDeviceIsNotADeviceChange) {
    dictate();
    ASSERT_TRUE(m_keeper->keeps_device());
    const std::uint64_t generation = m_keeper->generation();
    for (int i = 0; i < 3; ++i) dictate();
    // The server reports the source's state changes; give them time to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_keeper->generation(), generation);
    EXPECT_TRUE(m_keeper->keeps_device());
}

TEST_F(KeeperDesktopTest, ASourceAddedOrRemovedDropsTheKeptDevice) {
    dictate();
    ASSERT_TRUE(m_keeper->keeps_device());
    std::uint64_t generation = m_keeper->generation();
    const std::string module = load_module("module-null-sink sink_name=plugged");
    EXPECT_TRUE(eventually([&] { return m_keeper->generation() > generation; }));
    EXPECT_TRUE(eventually([&] { return !m_keeper->keeps_device(); }));

    dictate();
    ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    generation = m_keeper->generation();
    unload_module(module);
    EXPECT_TRUE(eventually([&] { return m_keeper->generation() > generation; }));
    EXPECT_TRUE(eventually([&] { return !m_keeper->keeps_device(); }));
}

TEST_F(KeeperDesktopTest, ANewDefaultSourceDropsTheKeptDevice) {
    load_module("module-remap-source source_name=othermic master=micfeed.monitor");
    dictate();
    ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    const std::uint64_t generation = m_keeper->generation();
    command_output("pactl set-default-source othermic");
    EXPECT_TRUE(eventually([&] { return m_keeper->generation() > generation; }));
    EXPECT_TRUE(eventually([&] { return !m_keeper->keeps_device(); }));
    command_output("pactl set-default-source virtmic");
}

TEST_F(KeeperDesktopTest, AfterTheSoundServerRestartsDictationRecordsAndChangesAreSeenAgain) {
    dictate();
    ASSERT_TRUE(m_keeper->keeps_device());
    restart_sound_server();
    EXPECT_TRUE(eventually([&] { return !m_keeper->keeps_device(); }));
    ASSERT_TRUE(eventually([&] { return m_keeper->watching(); }));

    dictate();
    ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    const std::uint64_t generation = m_keeper->generation();
    load_module("module-null-sink sink_name=plugged");
    EXPECT_TRUE(eventually([&] { return m_keeper->generation() > generation; }));
    EXPECT_TRUE(eventually([&] { return !m_keeper->keeps_device(); }));
}

// Nothing played into the microphone is lost between the start of a
// dictation's stream and its end, however late the reader is: a session
// busy typing reads late, and on a loaded machine the sound server hands a
// monitor source's first two seconds over in one block. With one second of
// room the server dropped such blocks whole.
struct NothingLostCase {
    const char* name;
    // The device the host keeps between dictations, or one opened afresh.
    bool kept;
    // How long the reader is away before its first read.
    std::chrono::milliseconds away;
};

void PrintTo(const NothingLostCase& c, std::ostream* out) {
    *out << c.name;
}

class NothingLostDesktopTest : public KeeperDesktopTest, public testing::WithParamInterface<NothingLostCase> {};

TEST_P(NothingLostDesktopTest, EverySampleFedFromTheStartIsRead) {
    const NothingLostCase& c = GetParam();
    CaptureSession session;
    session.stop_after_silence = 0;
    if (c.kept) {
        dictate();
        ASSERT_TRUE(eventually([&] { return m_keeper->keeps_device(); }));
    }
    auto stream = c.kept ? MicrophoneStream::open(*m_keeper, session)
                         : MicrophoneStream::open_direct(*m_backend, "", CapturePurpose::Dictation, session);
    ASSERT_TRUE(stream) << stream.error().text;
    if (c.kept) {
        EXPECT_FALSE(m_keeper->keeps_device());
    }

    // Three seconds of speech-loud noise, played as soon as the stream runs,
    // after a tenth of a second of silence: a person starts speaking a moment
    // after the key press, and a fresh monitor stream begins a few
    // milliseconds into what the sink was already playing.
    const std::vector<std::int16_t> fed = desktop::noise(16000 * 3, 11);
    std::vector<std::int16_t> played(1600, 0);
    played.insert(played.end(), fed.begin(), fed.end());
    auto feeder = feed(played);
    std::this_thread::sleep_for(c.away);
    std::vector<std::int16_t> captured;
    std::vector<std::int16_t> block(k_block_samples);
    const auto end_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end_by) {
        auto got = (*stream)->read(block);
        ASSERT_TRUE(got) << got.error().text;
        captured.insert(captured.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
        // The feed and half a second after it.
        if (feeder->finished() && captured.size() >= fed.size() + 8000) break;
    }
    session.stop_requested = true;
    while ((*stream)->read(block).value_or(0) > 0) {
    }

    auto start = std::search(captured.begin(), captured.end(), fed.begin(), fed.begin() + 64);
    ASSERT_NE(start, captured.end()) << "the start of the fed audio is missing from " << captured.size()
                                     << " samples";
    ASSERT_GE(static_cast<std::size_t>(captured.end() - start), fed.size());
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), start)) << "the audio differs after its start";
}

INSTANTIATE_TEST_SUITE_P(Readers, NothingLostDesktopTest,
                         testing::Values(NothingLostCase{"FreshStream", false, std::chrono::milliseconds(0)},
                                         NothingLostCase{"KeptStream", true, std::chrono::milliseconds(0)},
                                         NothingLostCase{"KeptStreamReaderAwayThreeSeconds", true,
                                                         std::chrono::milliseconds(3000)}),
                         [](const testing::TestParamInfo<NothingLostCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orlato
