#pragma once
// The listening indicator: a small floating pill with seven level bars that
// shows while a dictation listens, sweeps a highlight in the accent colour
// while the dictation is being finished, and then fades away. The normal
// indicator follows the text caret of the window being dictated into; the
// large one sits near the bottom of the screen.
//
//   Hidden --show--> Listening --finish--> Finishing --about 30 s, or fade_out-->
//   FadingOut --alpha reaches 0--> Hidden; show from Finishing or FadingOut
//   returns to Listening.
//
// Host thread only: the host calls show, tick (its 33 ms step while
// listening), finish and fade_out; the window's own timer drives finishing
// and fading. The caret is looked up on the tracker's thread.

#include <memory>

#include "core/indicator/indicator_drawing.h"
#include "core/indicator/indicator_motion.h"
#include "core/indicator/indicator_placement.h"
#include "platform/indicator.h"

namespace orlato {

enum class IndicatorState : std::uint8_t { Hidden, Listening, Finishing, FadingOut };

// At most this many caret trackers (each a thread) exist in the process at
// once; an indicator shown beyond that places itself by the window.
inline constexpr int k_caret_tracker_limit = 4;

// How many caret trackers exist now, over all indicators.
int caret_trackers_alive();

class Indicator {
public:
    // Creates the hidden window and its images for the primary monitor's
    // scale. Errors: "creating the indicator window failed: <reason>",
    // "creating the indicator bitmap failed: <reason>".
    static Result<std::unique_ptr<Indicator>> create(IndicatorDesktop& desktop, IndicatorSize size);
    ~Indicator();
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    void show();
    // One listening step with the input level (0 to 32,767).
    void tick(int level);
    void finish();
    void fade_out();

    IndicatorState state() const { return m_state; }
    double alpha() const { return m_alpha; }
    double scale() const { return m_scale; }
    const IndicatorGeometry& geometry() const { return m_geometry; }
    bool has_caret_tracker() const { return m_tracker != nullptr; }

private:
    Indicator(IndicatorDesktop& desktop, IndicatorSize size);

    void on_timer();
    void finishing_step();
    void fading_step();

    void take_tracker();
    void drop_tracker();
    // Finds the place for this tick; false when the first tick's wait for
    // the caret ran out and nothing is to be drawn.
    bool look_for_place();
    void place_by_lookup(const CaretLookup& lookup);
    void place_by_window(const std::optional<ScreenRect>& window);
    void place_on_screen();
    // Switches to the monitor's scale; the old images stay when the new
    // bitmap cannot be made.
    void use_monitor_scale(const MonitorInfo& monitor);
    Status rebuild(double scale);
    BodySize body_size() const;

    void draw(const BarLooks& bars);
    void present_frame();

    IndicatorDesktop& m_desktop;
    IndicatorSize m_size;
    std::unique_ptr<IndicatorSurface> m_surface;
    std::unique_ptr<CaretTracker> m_tracker;

    double m_scale = 1;
    IndicatorGeometry m_geometry;
    RgbColour m_accent = k_default_accent;
    IndicatorImage m_background;
    IndicatorImage m_frame;

    IndicatorState m_state = IndicatorState::Hidden;
    double m_alpha = 0;
    int m_ticks = 0;
    int m_finishing_steps = 0;
    bool m_placed = false;
    Placement m_placement;
    bool m_window_shown = false;
    LevelHistory m_history;
};

// Creates the indicator, or logs why it cannot be and returns null: the
// dictation then goes on without one.
std::unique_ptr<Indicator> create_indicator_or_log(IndicatorDesktop& desktop, IndicatorSize size);

}  // namespace orlato
