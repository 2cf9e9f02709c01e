#pragma once
// The host's two listening indicators: the normal one follows the text
// caret for the dictations that type there, the large one sits near the
// bottom of the screen for the others (capture, search, memo, actions). The
// host decides when they show; this keeps which one belongs to the current
// dictation and that an old dictation's pill gives way to a new one.
//
// Host thread only.

#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "core/dictation/dictation_types.h"
#include "core/indicator/indicator.h"

namespace orlato {

class HostIndicators {
public:
    HostIndicators() = default;
    ~HostIndicators();
    HostIndicators(const HostIndicators&) = delete;
    HostIndicators& operator=(const HostIndicators&) = delete;

    // Creates both on this desktop; one that cannot be made is logged and
    // left out, and dictations go on without it. Null: no indicators.
    void create(IndicatorDesktop* desktop, const std::function<void(std::string_view)>& log);
    // Destroys both windows (the host's shut-down).
    void destroy();

    // An accepted start: the other indicator fades if it still shows an
    // old dictation finishing, and the mode's own shows with its first
    // frame at `level`.
    void start(DictationMode mode, int level);
    // The listening step of the current dictation's indicator.
    void tick(int level);
    // The user stopped: the current one sweeps until the dictation is done.
    void finish();
    // Cancelled, or nothing is finishing any more: both fade away.
    void fade_all();

    // The current dictation's pill is listening and wants its level bars
    // stepped.
    bool animating() const;

    // For tests: the indicator a mode uses (null when it could not be made).
    const Indicator* for_mode(DictationMode mode) const;

private:
    std::array<std::unique_ptr<Indicator>, 2> m_indicators;
    Indicator* m_current = nullptr;
};

// Whether a mode's indicator is the large one near the bottom of the screen.
bool uses_large_indicator(DictationMode mode);

}  // namespace orlato
