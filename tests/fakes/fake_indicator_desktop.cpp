#include "fakes/fake_indicator_desktop.h"

#include <algorithm>
#include <utility>

namespace orlato {
namespace {

class FakeCaretTracker final : public CaretTracker {
public:
    explicit FakeCaretTracker(std::shared_ptr<FakeCaretScript> script) : m_script(std::move(script)) {}
    ~FakeCaretTracker() override { m_script->alive = false; }

    void request() override {
        ++m_script->requests;
        if (m_script->answer) m_script->finished = m_script->answer;
    }
    std::optional<CaretLookup> take_result() override {
        return std::exchange(m_script->finished, std::nullopt);
    }
    std::optional<CaretLookup> wait_result(std::chrono::milliseconds limit) override {
        ++m_script->waits;
        m_script->longest_wait = std::max(m_script->longest_wait, limit);
        return take_result();
    }

private:
    std::shared_ptr<FakeCaretScript> m_script;
};

}  // namespace

Status FakeIndicatorSurface::prepare(int width, int height) {
    lines.push_back("prepare " + std::to_string(width) + "x" + std::to_string(height));
    if (prepare_failure) return fail(*prepare_failure);
    return {};
}

void FakeIndicatorSurface::present(const IndicatorImage& image, ScreenPoint top_left,
                                   std::uint8_t constant_alpha) {
    lines.push_back("present " + std::to_string(top_left.x) + "," + std::to_string(top_left.y) + " alpha " +
                    std::to_string(constant_alpha));
    last_image = image;
    last_alpha = constant_alpha;
    last_position = top_left;
    ++presents;
}

void FakeIndicatorSurface::raise() {
    lines.emplace_back("raise");
    visible = true;
}

void FakeIndicatorSurface::hide() {
    lines.emplace_back("hide");
    visible = false;
}

void FakeIndicatorSurface::start_timer(std::chrono::milliseconds period) {
    lines.push_back("timer " + std::to_string(period.count()));
    timer = period;
}

void FakeIndicatorSurface::stop_timer() {
    if (timer) lines.emplace_back("timer stop");
    timer.reset();
}

bool FakeIndicatorSurface::fire_timer() {
    if (!timer) return false;
    m_on_timer();
    return true;
}

Result<std::unique_ptr<IndicatorSurface>> FakeIndicatorDesktop::create_surface(
    std::function<void()> on_timer) {
    if (window_failure) return fail(*window_failure);
    auto surface = std::make_unique<FakeIndicatorSurface>(std::move(on_timer));
    surface->prepare_failure = bitmap_failure;
    surfaces.push_back(surface.get());
    return surface;
}

std::unique_ptr<CaretTracker> FakeIndicatorDesktop::start_caret_tracker() {
    if (refuse_trackers) return nullptr;
    auto script = std::make_shared<FakeCaretScript>();
    script->answer = caret_answer;
    trackers.push_back(script);
    return std::make_unique<FakeCaretTracker>(std::move(script));
}

}  // namespace orlato
