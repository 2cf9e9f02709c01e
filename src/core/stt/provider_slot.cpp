#include "core/stt/provider_slot.h"

#include <exception>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/thread_name.h"
#include "core/stt/recognizers.h"

namespace orlato {
namespace {

constexpr std::string_view k_no_model = "no speech model is chosen; pick one under Settings, Models";
constexpr std::string_view k_not_ready = "speech provider not ready: ";
constexpr std::string_view k_not_built = "the speech provider could not be built";

}  // namespace

Result<std::shared_ptr<SpeechProvider>> build_provider(const Settings& settings) {
    return build_provider(settings, process_environment());
}

Result<std::shared_ptr<SpeechProvider>> build_provider(const Settings& settings, const Environment& environment) {
    // Every provider needs a model, so this check comes before anything the
    // provider itself asks for.
    if (settings.model.empty()) return fail(std::string(k_no_model), ErrorKind::TranscriptionSetup);
    const RecognizerConstructor construct = recognizer_constructor(settings.provider);
    if (!construct) return fail(std::string(k_not_built), ErrorKind::Transcription);
    return construct(settings, RecognizerServices{environment});
}

ProviderSlot::ProviderSlot(Settings settings, ProviderBuilder builder, LogSink log)
    : m_settings(std::move(settings)), m_builder(std::move(builder)), m_log(std::move(log)) {}

ProviderSlot::~ProviderSlot() {
    if (!m_connect.joinable()) return;
    // The connect thread holds a reference while it builds. If it dropped the
    // last one, this destructor runs on that very thread, which is about to
    // end: it cannot join itself, so it lets the thread finish on its own.
    if (m_connect.get_id() == std::this_thread::get_id())
        m_connect.detach();
    else
        m_connect.join();
}

Result<std::shared_ptr<SpeechProvider>> ProviderSlot::get() {
    std::lock_guard lock(m_mutex);
    if (m_provider) return m_provider;
    auto built = m_builder ? m_builder(m_settings) : build_provider(m_settings);
    if (!built) return std::unexpected(std::move(built.error()));
    if (!*built) return fail(std::string(k_not_built), ErrorKind::Transcription);
    m_provider = *built;
    return m_provider;
}

void ProviderSlot::write_log(std::string_view line) const {
    if (m_log)
        m_log(line);
    else
        log(line);
}

std::shared_ptr<ProviderSlot> prepare_provider(Settings settings, ProviderBuilder builder, LogSink log_sink) {
    auto slot = std::make_shared<ProviderSlot>(std::move(settings), std::move(builder), std::move(log_sink));
    try {
        slot->m_connect = std::thread([self = slot]() mutable {
            set_current_thread_name("orlato-connect");
            if (auto built = self->get(); !built) self->write_log(std::string(k_not_ready) + built.error().text);
            // Dropped here rather than when the lambda is destroyed, so the
            // slot (and the provider) may go while this thread still exits.
            self.reset();
        });
    } catch (const std::exception& e) {
        // The first dictation builds the provider instead.
        slot->write_log(std::string(k_not_ready) + "starting the thread orlato-connect failed: " + e.what());
    }
    return slot;
}

}  // namespace orlato
