// The host's installs: at start-up the engine of the chosen local speech
// model when it is missing, and what the host does when an install ends.

#include "base/text.h"
#include "core/host/host.h"
#include "core/settings/speech_providers.h"

namespace orlato {
namespace {

// The chosen speech model when it runs on this PC.
const CatalogModel* chosen_local_model(const std::vector<CatalogModel>& models, const Settings& settings) {
    if (is_online(settings.provider) || settings.model.empty()) return nullptr;
    for (const CatalogModel& entry : models) {
        if (entry.provider == settings.provider && equals_ascii_ci(entry.id, settings.model)) return &entry;
    }
    return nullptr;
}

}  // namespace

void Host::start_installs() {
    if (!m_services.models.install_services) return;
    // The threads post from their own thread; the host reads the table here.
    m_installs = std::make_unique<InstallThreads>(
        m_services.models.install_services(), [work = m_work, this](const std::string&) { work->post([this] { model_ready(); }); },
        [this](std::string_view line) { log(line); });
    InstallThreads& installs = *m_installs;
    m_gate.set_downloading_check(
        [&installs](const Settings& settings) { return installs.table().running(settings.model); });

    const CatalogModel* chosen = chosen_local_model(m_services.models.speech_models, m_settings);
    if (!chosen || chosen->engine == EngineKind::None) return;
    if (engine_program(installs.places(), chosen->engine, m_settings.graphics_card)) return;
    if (installs.table().running(k_engine_install_key) || installs.table().running(chosen->id)) return;
    installs.start_engine_install(chosen->engine, m_settings.graphics_card);
}

void Host::model_ready() {
    // What the host knew of installed models may be out of date now.
    m_gate.clear_marks();
    update_tray();
    if (!m_installs || !m_settings.model.empty()) return;
    // No speech model is chosen yet: the one just installed becomes the choice.
    for (const CatalogModel& entry : m_services.models.speech_models) {
        const std::optional<InstallState> state = m_installs->table().state(entry.id);
        if (!state || state->running || state->failure) continue;
        if (!m_services.models.installed(entry, m_settings.graphics_card)) continue;
        Settings changed = m_settings;
        changed.provider = entry.provider;
        changed.model = entry.id;
        commit_settings(std::move(changed));
        return;
    }
}

}  // namespace orlato
