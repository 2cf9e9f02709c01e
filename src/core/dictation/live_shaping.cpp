#include "core/dictation/live_shaping.h"

namespace orlato {

LiveShaping::LiveShaping(LiveTyper& live, const PhraseTable* table) : m_live(live) {
    if (table) m_shaper.emplace(*table);
}

std::string LiveShaping::held_back_shaped() const {
    if (!m_shaper) return {};
    Shaper copy = *m_shaper;
    return copy.finish();
}

void LiveShaping::partial(std::string_view text) {
    if (!m_shaper) {
        m_live.set_partial(text);
        return;
    }
    // The guess is shaped after what the finals left pending, as if the
    // dictation ended here; the real shaper is not touched.
    Shaper copy = *m_shaper;
    std::string shown = copy.push(text);
    shown += copy.finish();
    m_live.set_partial(shown);
}

void LiveShaping::final_text(std::string_view text, LiveTyper::TimePoint now) {
    const std::string certain = m_shaper ? m_shaper->push(text) : std::string(text);
    m_live.commit_final(certain, now);
    m_committed += certain;
    // The words the shaper holds back (the last word, a command that may go
    // on) are already said: they stay on screen as a guess instead of
    // disappearing until the next final text decides them.
    const std::string held = held_back_shaped();
    if (!held.empty()) m_live.set_partial(held);
}

void LiveShaping::finish(LiveTyper::TimePoint now) {
    // A guess that no final text confirmed is not typed.
    m_live.set_partial("");
    if (!m_shaper) return;
    const std::string rest = m_shaper->finish();
    if (rest.empty()) return;
    m_live.commit_final(rest, now);
    m_committed += rest;
}

}  // namespace orlato
