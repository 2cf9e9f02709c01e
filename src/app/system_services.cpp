#include "app/system_services.h"

#include <ctime>
#include <mutex>
#include <system_error>

#include "base/path_text.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/sample_file.h"
#include "core/program_folders.h"
#include "core/engine/text_engine.h"
#include "core/rewrite/local_rewriter.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/documents_folder.h"
#include "platform/files.h"
#include "platform/mp3_encoder.h"
#include "platform/process_info.h"
#include "platform/recording_file.h"

namespace orlato {

namespace {

// The system's encoder is made once and shared by every memo; two memos may
// be saved at the same moment (one still encoding while the next ends), and
// an encoder object encodes one file at a time.
class SharedEncoder final : public Mp3Encoder {
public:
    Status encode_mp3(const std::filesystem::path& path, std::uint32_t rate,
                      const SampleSource& source) override {
        std::lock_guard lock(m_mutex);
        if (!m_encoder) m_encoder = make_mp3_encoder();
        if (!m_encoder) return fail("this system has no MP3 encoder", ErrorKind::Memo);
        return m_encoder->encode_mp3(path, rate, source);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<Mp3Encoder> m_encoder;
};

SharedEncoder& shared_encoder() {
    static SharedEncoder encoder;
    return encoder;
}

LocalTime local_time_now() {
    // std::localtime shares one buffer between its callers.
    static std::mutex mutex;
    const std::time_t now = std::time(nullptr);
    std::lock_guard lock(mutex);
    const std::tm* parts = std::localtime(&now);
    if (!parts) return LocalTime{};
    return LocalTime{parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday,
                     parts->tm_hour,        parts->tm_min,     parts->tm_sec};
}

}  // namespace

DictationServices system_dictation_services(const DesktopSession& session, MicrophoneKeeper& keeper,
                                            SoundPlayer* sounds, WindowWaiter& waiter) {
    DictationServices services;
    services.keeper = &keeper;
    services.sounds = sounds;
    services.open_desktop = session.open_desktop;
    services.waiter = &waiter;
    services.build_rewrite = [](const Settings& settings) { return build_rewrite_engine(settings); };
    services.stop_local_text = [] { text_engine().stop(); };
    services.encoder = &shared_encoder();
    services.create_recording_file = [] {
        return create_sample_file(create_recording_file, current_process_id());
    };
    services.create_folders = [](const std::filesystem::path& folder) { return create_folders(folder); };
    services.exists = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::exists(path, error);
    };
    services.remove = [](const std::filesystem::path& path) {
        std::error_code error;
        std::filesystem::remove(path, error);
    };
    services.local_time = [] { return local_time_now(); };
    services.documents_folder = [] { return documents_folder(process_environment()); };
    services.unsaved_memos_folder = []() -> std::optional<std::filesystem::path> {
        std::optional<std::filesystem::path> data = data_folder();
        if (!data) return std::nullopt;
        return *data / "Unsaved memos";
    };
    services.open_writer = [](const std::filesystem::path& path) {
        return open_file_writer(path, WriteStart::Empty);
    };
    services.put_file_on_clipboard = [open_clipboard = session.open_clipboard](const std::filesystem::path& file) -> Status {
        Result<std::unique_ptr<Clipboard>> clipboard = open_clipboard();
        if (!clipboard) return std::unexpected(clipboard.error());
        return (*clipboard)->put_file(file);
    };
    return services;
}

}  // namespace orlato
