#include "core/indicator/indicator.h"

#include <algorithm>
#include <atomic>

#include "base/log.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

constexpr auto k_finishing_period = 33ms;
constexpr auto k_fading_period = 16ms;
constexpr auto k_first_caret_wait = 5ms;
constexpr double k_fade_in_step = 0.25;
constexpr double k_fade_out_step = 1.0 / 7;
// Seven steps of 1/7 do not sum to exactly 1 in binary; without this slack
// the fade would take an eighth, invisible step.
constexpr double k_alpha_slack = 1e-9;
// The pill is raised again and its place looked up on every fourth tick
// (about every 133 ms), because the caret lookup may block other programs.
constexpr int k_place_every = 4;

std::atomic<int> g_caret_trackers{0};

RgbColour accent_or_default(IndicatorDesktop& desktop) {
    return desktop.accent_colour().value_or(k_default_accent);
}

}  // namespace

int caret_trackers_alive() {
    return g_caret_trackers.load();
}

Indicator::Indicator(IndicatorDesktop& desktop, IndicatorSize size) : m_desktop(desktop), m_size(size) {}

Indicator::~Indicator() {
    drop_tracker();
    if (m_surface) m_surface->stop_timer();
}

Result<std::unique_ptr<Indicator>> Indicator::create(IndicatorDesktop& desktop, IndicatorSize size) {
    std::unique_ptr<Indicator> indicator(new Indicator(desktop, size));
    // The surface calls back into the indicator, whose address therefore
    // must not change: it lives on the heap for its whole life.
    auto surface = desktop.create_surface([raw = indicator.get()] { raw->on_timer(); });
    if (!surface) return std::unexpected(wrap(surface.error(), "creating the indicator window"));
    indicator->m_surface = std::move(*surface);
    indicator->m_accent = accent_or_default(desktop);
    const auto monitors = desktop.monitors();
    const MonitorInfo* start = window_monitor(monitors, std::nullopt);
    if (auto built = indicator->rebuild(start ? monitor_scale(start->dpi) : 1.0); !built)
        return std::unexpected(wrap(built.error(), "creating the indicator bitmap"));
    return indicator;
}

std::unique_ptr<Indicator> create_indicator_or_log(IndicatorDesktop& desktop, IndicatorSize size) {
    auto indicator = Indicator::create(desktop, size);
    if (!indicator) {
        log(indicator.error().text);
        return nullptr;
    }
    return std::move(*indicator);
}

void Indicator::show() {
    if (m_state == IndicatorState::Listening) return;
    m_surface->stop_timer();
    if (m_state == IndicatorState::Hidden) {
        m_history.reset();
        m_alpha = 0;
        m_placed = false;
        // The user may have changed the accent colour since the last
        // dictation; the background does not show it, but the sweep does.
        m_accent = accent_or_default(m_desktop);
    }
    m_state = IndicatorState::Listening;
    m_ticks = 0;
    if (m_size == IndicatorSize::Normal) {
        take_tracker();
        if (m_tracker) m_tracker->request();
    }
}

void Indicator::tick(int level) {
    if (m_state != IndicatorState::Listening) return;
    m_history.step(level);
    const bool drawable = look_for_place();
    ++m_ticks;
    if (!drawable) return;
    m_alpha = std::min(m_alpha + k_fade_in_step, 1.0);
    draw(listening_bars(m_history));
    present_frame();
}

void Indicator::finish() {
    if (m_state != IndicatorState::Listening) return;
    m_state = IndicatorState::Finishing;
    m_finishing_steps = 0;
    drop_tracker();
    m_surface->start_timer(k_finishing_period);
}

void Indicator::fade_out() {
    if (m_state != IndicatorState::Listening && m_state != IndicatorState::Finishing) return;
    m_state = IndicatorState::FadingOut;
    drop_tracker();
    m_surface->start_timer(k_fading_period);
}

void Indicator::on_timer() {
    if (m_state == IndicatorState::Finishing)
        finishing_step();
    else if (m_state == IndicatorState::FadingOut)
        fading_step();
    else
        m_surface->stop_timer();
}

void Indicator::finishing_step() {
    // A dictation whose finishing never ends must not leave the sweep
    // running for good.
    if (m_finishing_steps >= k_finishing_step_limit) {
        fade_out();
        return;
    }
    m_history.step(0);
    m_alpha = std::min(m_alpha + k_fade_in_step, 1.0);
    draw(finishing_bars(m_history, m_finishing_steps));
    ++m_finishing_steps;
    present_frame();
}

void Indicator::fading_step() {
    m_alpha -= k_fade_out_step;
    if (m_alpha > k_alpha_slack) {
        present_frame();
        return;
    }
    m_surface->stop_timer();
    if (m_window_shown) m_surface->hide();
    m_window_shown = false;
    m_alpha = 0;
    m_state = IndicatorState::Hidden;
}

void Indicator::take_tracker() {
    if (m_tracker) return;
    if (g_caret_trackers.fetch_add(1) >= k_caret_tracker_limit) {
        g_caret_trackers.fetch_sub(1);
        return;
    }
    m_tracker = m_desktop.start_caret_tracker();
    if (!m_tracker) g_caret_trackers.fetch_sub(1);
}

void Indicator::drop_tracker() {
    if (!m_tracker) return;
    m_tracker.reset();
    g_caret_trackers.fetch_sub(1);
}

bool Indicator::look_for_place() {
    if (m_ticks % k_place_every == 0) {
        if (m_window_shown && m_surface->covered_by_foreground()) m_surface->raise();
        if (m_size == IndicatorSize::Large)
            place_on_screen();
        else if (m_tracker)
            m_tracker->request();
        else
            place_by_window(m_desktop.foreground_window());
    }
    if (!m_tracker) return m_placed;
    // The first place is worth a short wait: without it the pill would
    // appear first at the window and then jump to the caret.
    const auto lookup = m_ticks == 0 ? m_tracker->wait_result(k_first_caret_wait) : m_tracker->take_result();
    if (!lookup) return m_ticks != 0 && m_placed;
    place_by_lookup(*lookup);
    return m_placed;
}

void Indicator::place_by_lookup(const CaretLookup& lookup) {
    switch (lookup.kind) {
        case CaretLookup::Kind::Caret: {
            const auto monitors = m_desktop.monitors();
            const MonitorInfo* monitor = nearest_monitor(monitors, caret_anchor(lookup.rect));
            if (!monitor) return;
            use_monitor_scale(*monitor);
            m_placement = caret_placement(lookup.rect, monitor->work, m_scale, body_size());
            m_placed = true;
            return;
        }
        case CaretLookup::Kind::Window:
            place_by_window(lookup.rect);
            return;
        case CaretLookup::Kind::Nothing:
            if (!m_placed) place_by_window(m_desktop.foreground_window());
            return;
    }
}

void Indicator::place_by_window(const std::optional<ScreenRect>& window) {
    if (!window) return;
    const auto monitors = m_desktop.monitors();
    const MonitorInfo* monitor = nearest_monitor(monitors, window_anchor(*window));
    if (!monitor) return;
    use_monitor_scale(*monitor);
    m_placement = window_placement(*window, monitor->work, m_scale, body_size());
    m_placed = true;
}

void Indicator::place_on_screen() {
    const auto monitors = m_desktop.monitors();
    const MonitorInfo* monitor = window_monitor(monitors, m_desktop.foreground_window());
    if (!monitor) return;
    use_monitor_scale(*monitor);
    m_placement = screen_placement(monitor->work, m_scale, body_size());
    m_placed = true;
}

void Indicator::use_monitor_scale(const MonitorInfo& monitor) {
    const double scale = monitor_scale(monitor.dpi);
    if (!scale_differs(m_scale, scale)) return;
    if (auto built = rebuild(scale); !built) log(wrap(built.error(), "creating the indicator bitmap").text);
}

Status Indicator::rebuild(double scale) {
    const IndicatorGeometry geometry = indicator_geometry(scale, m_size);
    if (auto prepared = m_surface->prepare(geometry.image_width, geometry.image_height); !prepared)
        return prepared;
    m_scale = scale;
    m_geometry = geometry;
    m_background = draw_background(geometry);
    return {};
}

BodySize Indicator::body_size() const {
    return {m_geometry.body_width, m_geometry.body_height};
}

void Indicator::draw(const BarLooks& bars) {
    draw_frame(m_background, m_geometry, bars, m_accent, m_frame);
}

void Indicator::present_frame() {
    if (!m_placed || m_frame.bgra.empty()) return;
    const int m = m_geometry.margin;
    const ScreenPoint top_left{
        m_placement.position.x - m,
        m_placement.position.y + slide_offset(m_alpha, m_placement.direction, m_scale) - m};
    m_surface->present(m_frame, top_left, constant_alpha(m_alpha));
    if (!m_window_shown) {
        m_surface->raise();
        m_window_shown = true;
    }
}

}  // namespace orlato
