// A voice memo end to end on Linux: the virtual microphone, the temporary
// recording file, LAME, and the memo folder.

#include <fstream>

#include "core/audio/memo_recorder.h"
#include "core/audio/microphone_stream.h"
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

    std::unique_ptr<CaptureBackend> m_backend;
    std::unique_ptr<Mp3Encoder> m_encoder;
    CaptureSession m_warm_up_session;
    std::unique_ptr<MicrophoneStream> m_warm_up;
};

TEST_F(MemoDesktopTest, ARecordedMemoIsSavedAsMp3InANewFolder) {
    std::vector<std::int16_t> tone(16000 * 6);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>((i / 18) % 2 ? 800 : -800);
    desktop::write_raw(m_folder / "tone.raw", tone);
    ChildProcess feeder({"pacat", "-d", "micfeed", "--rate=16000", "--channels=1", "--format=s16le", "--raw",
                         (m_folder / "tone.raw").string()});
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
}

TEST_F(MemoDesktopTest, AFolderThatCannotBeCreatedFailsAndLeavesNoFile) {
    { std::ofstream blocker(m_folder / "not a folder"); }
    const std::filesystem::path folder = m_folder / "not a folder" / "memos";
    auto saved = record(folder, std::chrono::milliseconds(800));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo, "creating " + folder.string() + ": Not a directory"}));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_folder), std::filesystem::directory_iterator()),
        1);
}

TEST_F(MemoDesktopTest, AFullDiskFailsTheMemoWithTheReasonAndLeavesNoPartialFile) {
    // The disk goes before the test's folder is removed.
    testing_support::SmallDisk disk(m_folder / "disk");
    ORLATO_REQUIRE_SMALL_DISK(disk);
    const std::filesystem::path folder = disk.folder() / "memos";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(disk.fill());
    auto saved = record(folder, std::chrono::milliseconds(1500));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo, "writing " + (folder / "Voice memo 2026-03-07 10.05.03.mp3").string() +
                                                          ": No space left on device"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace orlato
