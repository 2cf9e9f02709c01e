#pragma once
// The listening indicator's window and what it needs to know about the
// screen. The core (core/indicator) decides everything the user sees: the
// pixels, the place, the fading and when the window shows; an implementation
// only puts the finished image on screen and reports facts (monitors, the
// foreground window, the accent colour, where the caret is).
// Windows: a layered, click-through, topmost tool window that never takes
// the focus, updated with UpdateLayeredWindow. Linux: an override-redirect
// ARGB window.
//
// Host thread only, except the caret tracker, which does its lookups on a
// thread of its own ("orlato-caret") and is only driven from the host thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"

namespace orlato {

// A rectangle in screen pixels; right and bottom are exclusive.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const RgbColour&) const = default;
};

// The pixels the window shows: `width` x `height`, rows from the top, four
// bytes a pixel in the order blue, green, red, alpha, with the colour
// already multiplied by alpha (what UpdateLayeredWindow and an X11 ARGB
// visual both take as they are).
struct IndicatorImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    bool operator==(const IndicatorImage&) const = default;
};

struct MonitorInfo {
    ScreenRect bounds;
    // The part not covered by task bars and docks.
    ScreenRect work;
    // The effective DPI, when the system could tell it.
    std::optional<int> dpi;
    bool primary = false;
};

// What a caret lookup found.
struct CaretLookup {
    enum class Kind : std::uint8_t {
        // `rect` is the text caret, in screen pixels.
        Caret,
        // No caret was found; `rect` is the foreground window.
        Window,
        // Not even a foreground window.
        Nothing,
    };
    Kind kind = Kind::Nothing;
    ScreenRect rect;
    bool operator==(const CaretLookup&) const = default;
};

// Looks up the caret of the foreground window on its own thread, because the
// lookup asks other programs and may block. One lookup runs at a time; a
// request made while one runs is served after it. Destroying the tracker
// stops and joins its thread.
class CaretTracker {
public:
    virtual ~CaretTracker() = default;
    // Asks for a fresh lookup; returns at once.
    virtual void request() = 0;
    // The newest result not yet taken, if a lookup finished since the last
    // take; each result is handed out once.
    virtual std::optional<CaretLookup> take_result() = 0;
    // As take_result, but waits up to `limit` for a lookup to finish.
    virtual std::optional<CaretLookup> wait_result(std::chrono::milliseconds limit) = 0;
};

// One indicator window, created hidden.
class IndicatorSurface {
public:
    virtual ~IndicatorSurface() = default;
    // Makes room for images of this size (Windows: the DIB section). Until
    // it succeeds the surface shows nothing; on failure the previous size
    // stays usable. The error carries the system's reason.
    virtual Status prepare(int width, int height) = 0;
    // Puts the image on screen with its top-left corner at `top_left`,
    // multiplied by `constant_alpha` (0 to 255). The image has the size of
    // the last successful prepare.
    virtual void present(const IndicatorImage& image, ScreenPoint top_left, std::uint8_t constant_alpha) = 0;
    // Shows the window on top of every other without activating it.
    virtual void raise() = 0;
    virtual void hide() = 0;
    // Whether the foreground window now lies above the indicator in the
    // stacking order (so the indicator must be raised again).
    virtual bool covered_by_foreground() = 0;
    // The indicator's own timer: calls the handler given at creation every
    // `period` on the host thread until stopped. Starting it again changes
    // the period.
    virtual void start_timer(std::chrono::milliseconds period) = 0;
    virtual void stop_timer() = 0;
};

// The services of the desktop the indicators share.
class IndicatorDesktop {
public:
    virtual ~IndicatorDesktop() = default;
    // A hidden indicator window whose timer calls `on_timer`. The error
    // carries the system's reason.
    virtual Result<std::unique_ptr<IndicatorSurface>> create_surface(std::function<void()> on_timer) = 0;
    // The user's accent colour, when the system has one.
    virtual std::optional<RgbColour> accent_colour() = 0;
    virtual std::vector<MonitorInfo> monitors() = 0;
    // The rectangle of the window in front, if there is one.
    virtual std::optional<ScreenRect> foreground_window() = 0;
    // A new tracker with its thread started, or null when the thread could
    // not be started.
    virtual std::unique_ptr<CaretTracker> start_caret_tracker() = 0;
};

}  // namespace orlato
