// The provider "local": a speech model on this PC. Server models (whisper,
// Qwen3-ASR, and our own pocketsphinx server on Linux) run in a LocalEngine
// that is started when the provider is built and kept loaded between
// dictations, and are reached through the engine exchange; the Parakeet model
// runs once per dictation as a command-line program on the whole recording.

#include "core/stt/local/local_provider.h"

#include <atomic>
#include <filesystem>

#include "base/log.h"
#include "base/text.h"
#include "core/engine/device_choice.h"
#include "core/engine/local_engine.h"
#include "core/models/catalog.h"
#include "core/run_and_capture.h"
#include "core/stt/local/engine_exchange.h"
#include "core/stt/local/local_stream.h"
#include "core/stt/local/prompt_words.h"

namespace orlato {
namespace {

// A Parakeet program gets this long to transcribe one dictation; it normally
// takes seconds, but a stuck program must not hold the dictation forever.
constexpr std::chrono::minutes k_parakeet_limit{30};

struct ParakeetRun {
    std::filesystem::path program;
    std::filesystem::path model;
    bool use_gpu = false;
};

// The temporary file of one Parakeet dictation. The process-wide counter
// keeps two dictations of one run apart; the random part keeps two copies of
// the program apart.
std::filesystem::path parakeet_wav_path() {
    static std::atomic<unsigned> counter{0};
    static const std::string run_tag = [] {
        auto bytes = system_random_bytes(4);
        return bytes ? hex_key(*bytes) : std::string("0");
    }();
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
    return folder / ("orlato-" + run_tag + "-" + std::to_string(counter++) + ".wav");
}

ParakeetLauncher parakeet_launcher(const ParakeetRun& run) {
    return [run](const std::filesystem::path& wav) -> Result<ProgramRun> {
        ChildSpec spec;
        spec.program = run.program;
        spec.arguments = {"-m", run.model.string(), "-f", wav.string(), "-t", std::to_string(server_threads())};
        if (run.use_gpu) {
            spec.arguments.push_back("-dev");
            spec.arguments.push_back(std::to_string(choose_device(run.program, "--help")));
        } else {
            spec.arguments.push_back("-ng");
        }
        spec.working_folder = run.program.parent_path();
        auto captured = run_and_capture(spec, k_parakeet_limit);
        if (!captured) return std::unexpected(captured.error());
        return ProgramRun{captured->exit_status == 0, std::move(captured->output), std::move(captured->errors)};
    };
}

class LocalProvider final : public SpeechProvider {
public:
    explicit LocalProvider(std::shared_ptr<EngineExchange> exchange) : m_exchange(std::move(exchange)) {}
    explicit LocalProvider(ParakeetRun parakeet) : m_parakeet(std::move(parakeet)) {}

    ProviderKind kind() const override { return Provider::Local; }

    Result<std::unique_ptr<RecognitionStream>> start(const std::vector<std::string>& languages) override {
        if (m_parakeet) return make_whole_dictation_stream(parakeet_launcher(*m_parakeet), parakeet_wav_path());

        // The engine may have been stopped while idle: start it again while
        // the first words are being spoken, without waiting for it here.
        auto exchange = m_exchange;
        auto preparing = m_workers->start("orlato-local-load", [exchange] {
            if (auto ready = exchange->prepare(); !ready) log("local model not ready: " + ready.error().text);
        });
        if (!preparing) log("local model not ready: " + preparing.error().text);
        return start_chunked_stream(m_exchange, m_shared, languages, dictionary_prompt(prompt_words()), m_workers);
    }

private:
    std::shared_ptr<EngineExchange> m_exchange;
    std::optional<ParakeetRun> m_parakeet;
    std::shared_ptr<LocalShared> m_shared = std::make_shared<LocalShared>();
    // Last member, so that its threads are joined before the rest goes.
    std::shared_ptr<WorkerKeeper> m_workers = std::make_shared<WorkerKeeper>();
};

std::unexpected<Error> not_installed(const CatalogModel& entry) {
    return fail(entry.name + " is not installed; open Settings, select it and press Install",
                ErrorKind::TranscriptionSetup);
}

}  // namespace

std::shared_ptr<SpeechProvider> local_provider(std::shared_ptr<EngineExchange> exchange) {
    return std::make_shared<LocalProvider>(std::move(exchange));
}

Result<std::shared_ptr<SpeechProvider>> build_local_provider(const Settings& settings) {
    const std::optional<CatalogModel> entry = find_speech_model(Provider::Local, settings.model);
    if (!entry) {
        return fail("\"" + cut_text(settings.model) + "\" is not a local model Orlato knows", ErrorKind::TranscriptionSetup);
    }
    const bool use_gpu = settings.graphics_card && preferred_adapter().has_value();
    if (!is_installed(*entry, use_gpu)) return not_installed(*entry);
    const std::optional<std::filesystem::path> program = engine_program(entry->engine, use_gpu);
    const std::optional<std::filesystem::path> model = model_location(*entry);
    if (!program || !model) return not_installed(*entry);

    if (entry->engine == EngineKind::Parakeet) {
        return std::make_shared<LocalProvider>(ParakeetRun{*program, *model, use_gpu});
    }
    LocalEngineConfig config;
    config.program = *program;
    config.model = *model;
    config.name = entry->name;
    config.use_gpu = use_gpu;
    switch (entry->engine) {
        case EngineKind::Whisper:
            break;
        case EngineKind::Sphinx:  // our pocketsphinx server speaks the whisper exchange, with a key
            config.sphinx = true;
            config.own_models = models_folder().value_or(std::filesystem::path());
            break;
        case EngineKind::LlamaSpeech: {
            const std::optional<std::filesystem::path> projector =
                entry->projector ? model_path(entry->projector->file) : std::nullopt;
            if (!projector) return not_installed(*entry);
            config.mmproj = *projector;
            break;
        }
        default:
            return not_installed(*entry);
    }
    auto engine = std::make_shared<LocalEngine>(std::move(config));
    if (auto running = engine->ensure_running(EngineUse::Prepare); !running) return std::unexpected(running.error());
    return local_provider(exchange_with(std::move(engine)));
}

}  // namespace orlato
