#include "core/dictation/session_output.h"

namespace orlato {

DictationOutput::DictationOutput(Desktop& desktop, Typer& typer, Options options)
    : m_desktop(desktop), m_typer(typer), m_options(std::move(options)) {}

void DictationOutput::decide() {
    if (m_decided) return;
    m_decided = true;
    const bool live = m_options.live_allowed && m_options.provider_gives_partials &&
                      m_options.provider_gives_partials();
    if (live) {
        m_live = std::make_unique<LiveTyper>(m_typer);
        m_shaping = std::make_unique<LiveShaping>(*m_live, m_options.table);
    } else if (m_options.table) {
        m_shaper.emplace(*m_options.table);
    }
}

Status DictationOutput::type_final(std::string_view shaped) {
    if (shaped.empty()) return {};
    Status typed = m_typer.type_text(0, shaped);
    if (!typed) return typed;
    m_typed += shaped;
    return {};
}

Status DictationOutput::on_event(const TranscriptEvent& event) {
    decide();
    if (m_shaping) {
        if (event.is_final)
            m_shaping->final_text(event.text, m_desktop.now());
        else
            m_shaping->partial(event.text);
        return {};
    }
    if (!event.is_final) return {};
    return type_final(m_shaper ? m_shaper->push(event.text) : event.text);
}

Status DictationOutput::on_partial(std::string_view text) {
    decide();
    if (m_shaping) m_shaping->partial(text);
    return {};
}

Status DictationOutput::after_block() {
    if (m_live) {
        const LiveTyper::TimePoint now = m_desktop.now();
        if (m_live->leftover_due(now)) m_live->set_partial("");
        return m_live->catch_up(now);
    }
    // Only typed text can be disturbed; before it, a click only moves where
    // the whole text will go.
    if (m_options.watch_interference && !m_interfered && m_typer.characters_typed() > 0)
        m_interfered = m_typer.interfered();
    return {};
}

Status DictationOutput::finish(bool cancelled) {
    if (cancelled) return {};
    if (m_shaping) {
        m_shaping->finish(m_desktop.now());
        return m_live->close();
    }
    if (m_shaper) return type_final(m_shaper->finish());
    return {};
}

const std::string& DictationOutput::text() const { return m_shaping ? m_shaping->committed() : m_typed; }

bool DictationOutput::interfered() const {
    if (m_live) return m_live->interference_count() > 0;
    return m_interfered;
}

}  // namespace orlato
