#pragma once
// A desktop for the indicator's unit tests: monitors, a foreground window
// and an accent colour that a test sets, windows that record what they are
// asked to do as lines ("prepare 63x37", "present 94,200 alpha 148",
// "raise", "hide", "timer 33", "timer stop") and fire their timer when the
// test says so, and caret trackers that answer from a script.
// Host thread only, like the real one; the trackers run no thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/indicator.h"

namespace orlato {

// What one caret tracker was asked and what it answers.
struct FakeCaretScript {
    // What a request finds; nothing means the tracker never answers.
    std::optional<CaretLookup> answer;
    int requests = 0;
    int waits = 0;
    std::chrono::milliseconds longest_wait{0};
    bool alive = true;
    std::optional<CaretLookup> finished;  // found and not yet taken
};

class FakeIndicatorSurface final : public IndicatorSurface {
public:
    explicit FakeIndicatorSurface(std::function<void()> on_timer) : m_on_timer(std::move(on_timer)) {}

    Status prepare(int width, int height) override;
    void present(const IndicatorImage& image, ScreenPoint top_left, std::uint8_t constant_alpha) override;
    void raise() override;
    void hide() override;
    bool covered_by_foreground() override { return covered; }
    void start_timer(std::chrono::milliseconds period) override;
    void stop_timer() override;

    // Runs the timer's handler as the system would after one period; false
    // when the timer is not running.
    bool fire_timer();

    std::vector<std::string> lines;
    std::optional<std::string> prepare_failure;
    bool covered = false;
    bool visible = false;
    std::optional<std::chrono::milliseconds> timer;
    IndicatorImage last_image;
    std::uint8_t last_alpha = 0;
    ScreenPoint last_position;
    int presents = 0;

private:
    std::function<void()> m_on_timer;
};

class FakeIndicatorDesktop final : public IndicatorDesktop {
public:
    Result<std::unique_ptr<IndicatorSurface>> create_surface(std::function<void()> on_timer) override;
    std::optional<RgbColour> accent_colour() override { return accent; }
    std::vector<MonitorInfo> monitors() override { return screens; }
    std::optional<ScreenRect> foreground_window() override { return foreground; }
    std::unique_ptr<CaretTracker> start_caret_tracker() override;

    std::optional<RgbColour> accent;
    std::vector<MonitorInfo> screens;
    std::optional<ScreenRect> foreground;
    // What every tracker started from now on answers.
    std::optional<CaretLookup> caret_answer;
    std::optional<std::string> window_failure;
    std::optional<std::string> bitmap_failure;
    bool refuse_trackers = false;

    std::vector<FakeIndicatorSurface*> surfaces;
    std::vector<std::shared_ptr<FakeCaretScript>> trackers;
};

}  // namespace orlato
