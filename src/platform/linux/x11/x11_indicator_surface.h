#pragma once
// One indicator window on X11: an override-redirect window of a 32-bit ARGB
// visual that never takes the focus and lets every click through (its input
// shape is empty). The pixels live in a pixmap that is the window's
// background, so the X server repaints the window by itself whenever it is
// mapped or uncovered. Without a compositing manager the alpha channel is
// not blended; the window's bounding shape then cuts the pill out of its
// rectangle. Host thread only; the timer runs on the thread's default GLib
// context.

#include "platform/indicator.h"
#include "platform/linux/x11/x11_headers.h"

#include <functional>
#include <memory>

namespace orlato::x11 {

class ScreenWatch;

// `watch`, when there is one, keeps the answers about the compositor and the
// stacking between the changes it sees; without it the server is asked.
Result<std::unique_ptr<IndicatorSurface>> create_indicator_surface(Display* display,
                                                                   std::shared_ptr<ScreenWatch> watch,
                                                                   std::function<void()> on_timer);

// The bounding shape of an image with its alpha times `constant_alpha`: the
// runs of each row whose alpha is at least half. Exposed for the tests.
std::vector<XRectangle> opaque_runs(const IndicatorImage& image, std::uint8_t constant_alpha);

}  // namespace orlato::x11
