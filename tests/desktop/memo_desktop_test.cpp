// A voice memo end to end on Linux: the virtual microphone, the temporary
// recording file, LAME, and the memo folder.

#include <algorithm>
#include <fstream>

#include "core/audio/memo_recorder.h"
#include "core/audio/microphone_stream.h"
#include "core/audio/wav.h"
#include "desktop/desktop_support.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "platform/recording_file.h"
#include "support/linux/small_disk.h"

namespace orlato {
namespace {

using desktop::ChildProcess;

class MemoDesktopTest : public desktop::DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        DesktopTest::SetUp();
        m_backend = make_capture_backend();
        m_encoder = make_mp3_encoder();
        m_unsaved = m_folder / "data" / "Unsaved memos";
        m_kept = m_unsaved / "Voice memo 2026-03-07 10.05.03.wav";
        // The test server's virtual microphone is a remapped monitor of a null
        // sink, which renders in chunks of up to two seconds until a stream
        // asks for a short latency: the first stream of a test waits that
        // long for its first samples (real microphones answer within a
        // fragment). A stream of its own, read once and left open during the
        // test, gets it going and keeps it so.
        auto stream =
            MicrophoneStream::open_direct(*m_backend, "", CapturePurpose::Dictation, m_warm_up_session);
        ASSERT_TRUE(stream) << stream.error().text;
        m_warm_up = std::move(*stream);
        std::vector<std::int16_t> block(1600);
        ASSERT_TRUE(m_warm_up->read(block));
    }

    Result<std::optional<MemoSaved>> record(const std::filesystem::path& folder,
                                            std::chrono::milliseconds length) {
        MemoServices services{
            *m_backend,
            *m_encoder,
            [] { return create_sample_file(create_recording_file, current_process_id()); },
            [](const std::filesystem::path& path) { return create_folders(path); },
            [](const std::filesystem::path& path) { return std::filesystem::exists(path); },
            [](const std::filesystem::path& path) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            },
            [] { return LocalTime{2026, 3, 7, 10, 5, 3}; },
            m_unsaved,
            [](const std::filesystem::path& path) { return open_file_writer(path, WriteStart::Empty); },
        };
        CaptureSession session;
        session.stop_after_silence = 0;
        std::thread stopper([&] {
            std::this_thread::sleep_for(length);
            session.stop_requested = true;
        });
        auto saved = record_memo(MemoRequest{"", folder}, session, services);
        stopper.join();
        return saved;
    }

    // A square tone of amplitude 800 for six seconds into the microphone.
    std::unique_ptr<ChildProcess> feed_tone() {
        std::vector<std::int16_t> tone(16000 * 6);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<std::int16_t>((i / 18) % 2 ? 800 : -800);
        desktop::write_raw(m_folder / "tone.raw", tone);
        return std::make_unique<ChildProcess>(std::vector<std::string>{"pacat", "-d", "micfeed", "--rate=16000", "--channels=1", "--format=s16le", "--raw",
                             (m_folder / "tone.raw").string()});
    }

    // The kept WAV is the raw recording of about that many seconds, at the
    // program's format, with the tone in it as it was fed (not raised).
    void expect_tone_kept(double seconds) {
        auto samples = read_wav(m_kept);
        ASSERT_TRUE(samples) << samples.error().text;
        EXPECT_NEAR(static_cast<double>(samples->size()) / 16000, seconds, 0.4);
        const auto tone = std::count_if(samples->begin(), samples->end(),
                                        [](std::int16_t sample) { return sample == 800 || sample == -800; });
        EXPECT_GT(static_cast<double>(tone) / 16000, seconds - 1.0) << "the tone is not in the kept recording";
    }

    std::unique_ptr<CaptureBackend> m_backend;
    std::unique_ptr<Mp3Encoder> m_encoder;
    // In the test's folder, set once it exists.
    std::filesystem::path m_unsaved;
    std::filesystem::path m_kept;
    CaptureSession m_warm_up_session;
    std::unique_ptr<MicrophoneStream> m_warm_up;
};

TEST_F(MemoDesktopTest, ARecordedMemoIsSavedAsMp3InANewFolder) {
    const auto feeder = feed_tone();
    const std::filesystem::path folder = m_folder / "Orlato memos";
    auto saved = record(folder, std::chrono::milliseconds(1500));
    ASSERT_TRUE(saved) << saved.error().text;
    ASSERT_TRUE(*saved);
    EXPECT_EQ((*saved)->path, folder / "Voice memo 2026-03-07 10.05.03.mp3");
    EXPECT_NEAR((*saved)->seconds, 1.5, 0.4);
    const std::filesystem::path raw = m_folder / "decoded.raw";
    ASSERT_EQ(
        std::system(("mpg123 -q -s '" + (*saved)->path.string() + "' > '" + raw.string() + "'").c_str()), 0);
    EXPECT_NEAR(static_cast<double>(desktop::read_raw(raw).size()), (*saved)->seconds * 32000, 1152.0);
    EXPECT_FALSE(std::filesystem::exists(m_unsaved)) << "nothing is kept beside a saved memo";
}

TEST_F(MemoDesktopTest, AFolderThatCannotBeCreatedKeepsTheRecordingInTheDataFolder) {
    { std::ofstream blocker(m_folder / "not a folder"); }
    const std::filesystem::path folder = m_folder / "not a folder" / "memos";
    const auto feeder = feed_tone();
    auto saved = record(folder, std::chrono::milliseconds(1500));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo, "creating " + folder.string() +
                                                         ": Not a directory. The recording was kept in " +
                                                         m_kept.string() + "."}));
    expect_tone_kept(1.5);
}

TEST_F(MemoDesktopTest, AFullDiskKeepsTheRecordingInTheDataFolderAndLeavesNoPartialFile) {
    // The disk goes before the test's folder is removed.
    testing_support::SmallDisk disk(m_folder / "disk");
    ORLATO_REQUIRE_SMALL_DISK(disk);
    const std::filesystem::path folder = disk.folder() / "memos";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(disk.fill());
    const auto feeder = feed_tone();
    auto saved = record(folder, std::chrono::milliseconds(2200));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              (Error{ErrorKind::Memo, "writing " + (folder / "Voice memo 2026-03-07 10.05.03.mp3").string() +
                                          ": No space left on device. The recording was kept in " +
                                          m_kept.string() + "."}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    expect_tone_kept(2.2);
}

TEST_F(MemoDesktopTest, WhenTheDataFolderIsFullTooTheErrorSaysTheRecordingIsLost) {
    testing_support::SmallDisk disk(m_folder / "disk");
    ORLATO_REQUIRE_SMALL_DISK(disk);
    const std::filesystem::path folder = disk.folder() / "memos";
    std::filesystem::create_directories(folder);
    m_unsaved = disk.folder() / "Unsaved memos";
    std::filesystem::create_directories(m_unsaved);
    ASSERT_TRUE(disk.fill());
    auto saved = record(folder, std::chrono::milliseconds(1500));
    ASSERT_FALSE(saved);
    const std::filesystem::path wav = m_unsaved / "Voice memo 2026-03-07 10.05.03.wav";
    EXPECT_EQ(saved.error(),
              (Error{ErrorKind::Memo, "writing " + (folder / "Voice memo 2026-03-07 10.05.03.mp3").string() +
                                          ": No space left on device. The recording could not be kept either: "
                                          "writing " + wav.string() + ": No space left on device."}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(std::filesystem::is_empty(m_unsaved)) << "no partial WAV is left";
}

}  // namespace
}  // namespace orlato
