#include "core/host/host_indicators.h"

namespace orlato {
namespace {

constexpr std::size_t index_of(IndicatorSize size) {
    return size == IndicatorSize::Large ? 1 : 0;
}

}  // namespace

bool uses_large_indicator(DictationMode mode) {
    return mode != DictationMode::Type && mode != DictationMode::TypeEnter && mode != DictationMode::Command;
}

HostIndicators::~HostIndicators() {
    destroy();
}

void HostIndicators::create(IndicatorDesktop* desktop, const std::function<void(std::string_view)>& log) {
    destroy();
    if (desktop == nullptr) return;
    for (IndicatorSize size : {IndicatorSize::Normal, IndicatorSize::Large}) {
        auto indicator = Indicator::create(*desktop, size);
        if (indicator)
            m_indicators[index_of(size)] = std::move(*indicator);
        else
            log(indicator.error().text);
    }
}

void HostIndicators::destroy() {
    m_current = nullptr;
    for (auto& indicator : m_indicators) indicator.reset();
}

void HostIndicators::start(DictationMode mode, int level) {
    const std::size_t chosen =
        index_of(uses_large_indicator(mode) ? IndicatorSize::Large : IndicatorSize::Normal);
    Indicator* other = m_indicators[1 - chosen].get();
    if (other != nullptr && other->state() != IndicatorState::Hidden) other->fade_out();
    m_current = m_indicators[chosen].get();
    if (m_current == nullptr) return;
    m_current->show();
    m_current->tick(level);
}

void HostIndicators::tick(int level) {
    if (m_current != nullptr && m_current->state() == IndicatorState::Listening) m_current->tick(level);
}

bool HostIndicators::animating() const {
    return m_current != nullptr && m_current->state() == IndicatorState::Listening;
}

void HostIndicators::finish() {
    if (m_current != nullptr) m_current->finish();
}

void HostIndicators::fade_all() {
    for (auto& indicator : m_indicators) {
        if (indicator && indicator->state() != IndicatorState::Hidden) indicator->fade_out();
    }
}

const Indicator* HostIndicators::for_mode(DictationMode mode) const {
    return m_indicators[index_of(uses_large_indicator(mode) ? IndicatorSize::Large : IndicatorSize::Normal)]
        .get();
}

}  // namespace orlato
