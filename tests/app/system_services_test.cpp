#include "app/system_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/audio/microphone_keeper.h"
#include "core/rewrite/rewrite_engine.h"
#include "fakes/fake_capture.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/host_loop.h"

namespace orlato {
namespace {

// A session without a desktop: these tests only look at what is wired.
const DesktopSession& test_desktop_session() {
    static constexpr DesktopSession session{
        "none",
        [](const HostIdentity&) -> Result<std::unique_ptr<HostPlatform>> { return fail("no desktop in this test"); },
        []() -> Result<std::unique_ptr<Desktop>> { return fail("no desktop in this test"); },
        []() -> Result<std::unique_ptr<Clipboard>> { return fail("no desktop in this test"); },
        [] { return false; },
    };
    return session;
}

TEST(DictationSystemServices, EveryServiceAVoiceMemoNeedsIsThere) {
    FakeCaptureBackend backend;
    MicrophoneKeeper keeper(backend);
    WindowWaiter waiter([]() -> Result<std::unique_ptr<Desktop>> { return fail("no desktop in this test"); });
    const DictationServices services = system_dictation_services(test_desktop_session(), keeper, nullptr, waiter);
    EXPECT_EQ(services.keeper, &keeper);
    EXPECT_EQ(services.waiter, &waiter);
    EXPECT_TRUE(services.open_desktop);
    ASSERT_NE(services.encoder, nullptr);
    ASSERT_TRUE(services.create_recording_file && services.create_folders && services.exists &&
                services.remove && services.local_time && services.documents_folder &&
                services.put_file_on_clipboard);
    const LocalTime now = services.local_time();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_FALSE(services.exists(std::filesystem::path("no such file here") / "at all"));
}

TEST(DictationSystemServices, RewritesWithTheChosenTextModel) {
    FakeCaptureBackend backend;
    MicrophoneKeeper keeper(backend);
    WindowWaiter waiter([]() -> Result<std::unique_ptr<Desktop>> { return fail("no desktop in this test"); });
    const DictationServices services = system_dictation_services(test_desktop_session(), keeper, nullptr, waiter);
    ASSERT_TRUE(services.build_rewrite && services.stop_local_text);
    Settings settings;
    settings.text_model = "no-such-text-model";
    const std::shared_ptr<RewriteEngine> engine = services.build_rewrite(settings);
    ASSERT_NE(engine, nullptr);
    const std::atomic<bool> cancel{false};
    const Status status =
        engine->rewrite({RewriteKind::Clean, "hi", "", {}}, cancel, [](std::string_view) {});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(),
              (Error{ErrorKind::TranscriptionSetup,
                     "The text model is not on this PC. Download it under Cleanup, or choose another."}));
}

}  // namespace
}  // namespace orlato
