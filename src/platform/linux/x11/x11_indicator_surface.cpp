/*
 * Creates a small see-through window, draws the indicator's frames into it and tells whether the
 * foreground window is stacked above it. A surface is handed out only once its window and settings
 * are accepted; prepare() must then give it a pixmap before present() draws anything. Each new
 * frame goes from the caller's image through a client-side buffer into that pixmap, which the
 * window shows as its background. raise() and hide() map and unmap the window and bracket the time
 * in which the shared ScreenWatch follows the stacking. Remembered state (last frame, place,
 * shape, covered answer) spares the X server repeated requests, so whatever changes the window
 * must also update or invalidate it.
 */
#include "platform/linux/x11/x11_indicator_surface.h"
#include "platform/linux/x11/x11_headers.h"

#include <glib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_screen_facts.h"
#include "platform/linux/x11/x11_screen_watch.h"

namespace orlato::x11 {

namespace {

// Premultiplied alpha times a constant alpha, rounded.
std::uint8_t scaled(std::uint8_t value, std::uint8_t constant_alpha) {
    // Adding 127 before the division rounds to the nearest value: 3 at alpha 128 gives (384 + 127)
    // / 255 = 2, where plain division would give 1. The product is computed as int, so it cannot
    // overflow, and the result never exceeds either factor.
    return static_cast<std::uint8_t>((value * constant_alpha + 127) / 255);
}

// The surface does not own the Display, which must outlive it because the destructor still sends
// requests. The X resources and the timer source belong to the surface.
class X11IndicatorSurface final : public IndicatorSurface {
public:
    X11IndicatorSurface(Display* display, std::shared_ptr<ScreenWatch> watch, std::function<void()> on_timer)
        : m_display(display), m_watch(std::move(watch)), m_on_timer(std::move(on_timer)) {}

    // The timer goes first, since its callback holds a bare pointer to this object. The pixmap
    // goes before the window because releasing it may still reset the window's background. The
    // checks let a surface whose create() stopped halfway be destroyed as well.
    ~X11IndicatorSurface() override {
        stop_timer();
        stop_watching_stacking();
        release_pixmap();
        if (m_gc != nullptr) XFreeGC(m_display, m_gc);
        if (m_window != None) XDestroyWindow(m_display, m_window);
        if (m_colormap != None) XFreeColormap(m_display, m_colormap);
        XFlush(m_display);
    }

    // Called once, before any other method. An early failure may leave some resources made; the
    // destructor frees those.
    Status create() {
        const int screen = DefaultScreen(m_display);
        const Window root = RootWindow(m_display, screen);
        XVisualInfo visual{};
        if (!XMatchVisualInfo(m_display, screen, 32, TrueColor, &visual))
            return fail("the X server has no 32-bit colour visual");
        // The image's bytes are blue, green, red, alpha: a visual with red in
        // the third byte of a little-endian pixel.
        if (visual.red_mask != 0xff0000 || visual.green_mask != 0xff00 || visual.blue_mask != 0xff)
            return fail("the X server's 32-bit visual is not ARGB");
        m_visual = visual.visual;
        int event_base = 0, error_base = 0;
        if (!XShapeQueryExtension(m_display, &event_base, &error_base))
            return fail("the X server lacks the Shape extension");

        // X errors arrive after the call that caused them, so the creation requests run under a
        // trap and are judged by failed().
        ErrorTrap trap(m_display);
        // A window whose visual differs from its parent's needs a colormap made for that visual.
        // The border pixel is set for the same reason: the inherited default would make the server
        // refuse the window with a BadMatch error.
        m_colormap = XCreateColormap(m_display, root, m_visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.colormap = m_colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        m_window = XCreateWindow(m_display, root, 0, 0, 1, 1, 0, 32, InputOutput, m_visual,
                                 CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel, &attributes);
        if (trap.failed() || m_window == None) {
            // Xlib picks the window's id itself, so it is set even when the server refuses the
            // window. Clearing it keeps the destructor from destroying a window that does not
            // exist.
            m_window = None;
            return fail("the X server refused the window");
        }
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        describe_window();
        // An empty input region: clicks go to whatever lies below.
        XShapeCombineRectangles(m_display, m_window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        if (trap.failed()) return fail("the X server refused the window's settings");
        m_atoms = Atoms::intern(m_display);
        // A compositing manager owns a selection named after its screen, for example _NET_WM_CM_S0
        // for screen 0.
        m_compositor_selection =
            XInternAtom(m_display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
        return {};
    }

    // Must succeed before present() draws. Asking for the current size again is free and keeps the
    // frame on show.
    Status prepare(int width, int height) override {
        if (width <= 0 || height <= 0) return fail("an empty picture size");
        if (width == m_width && height == m_height) return {};
        ErrorTrap trap(m_display);
        // The new pixmap is made before the old one is released, so a refusal leaves the old
        // picture and size in use.
        const Pixmap pixmap = XCreatePixmap(m_display, m_window, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 32);
        if (trap.failed()) {
            if (pixmap != None) XFreePixmap(m_display, pixmap);
            return fail("the X server refused a " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixmap");
        }
        release_pixmap();
        m_pixmap = pixmap;
        m_width = width;
        m_height = height;
        // Four bytes per pixel without row padding: 200 x 50 gives 40000 bytes. present() compares
        // an image's byte count with this size before copying.
        m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        // Forgetting the shape makes the next frame without a compositor send its runs again, even
        // if they equal the old ones.
        m_shape.clear();
        m_shaped = false;
        return {};
    }

    // A frame that does not match the prepared size is dropped without a word, so a caller with a
    // new size calls prepare() first.
    void present(const IndicatorImage& image, ScreenPoint top_left, std::uint8_t constant_alpha) override {
        if (m_pixmap == None || image.width != m_width || image.height != m_height ||
            image.bgra.size() != m_pixels.size())
            return;
        // While nobody speaks the level bars stand still and the frames
        // repeat; the window shows that frame already, and sending it again
        // would only wake the X server.
        if (m_shown_valid && constant_alpha == m_shown_alpha && top_left == m_place && image.bgra == m_shown)
            return;
        if (constant_alpha == 255) {
            std::memcpy(m_pixels.data(), image.bgra.data(), m_pixels.size());
        } else {
            // The colours are premultiplied, so all four channels are scaled alike; scaling alpha
            // alone would leave the colours too bright for it.
            for (std::size_t i = 0; i < m_pixels.size(); ++i)
                m_pixels[i] = scaled(image.bgra[i], constant_alpha);
        }
        // The XImage borrows the buffer of m_pixels and copies nothing; rows are m_width * 4 bytes
        // apart.
        XImage* picture =
            XCreateImage(m_display, m_visual, 32, ZPixmap, 0, reinterpret_cast<char*>(m_pixels.data()),
                         static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 32, m_width * 4);
        if (picture == nullptr) return;
        // Our bytes are a little-endian pixel whatever the server's order;
        // Xlib swaps them for a server that differs.
        picture->byte_order = LSBFirst;
        XPutImage(m_display, m_pixmap, m_gc, picture, 0, 0, 0, 0, static_cast<unsigned>(m_width),
                  static_cast<unsigned>(m_height));
        // XDestroyImage frees the data it points to, and this memory belongs to the vector, so the
        // pointer is taken away first.
        picture->data = nullptr;
        XDestroyImage(picture);

        update_shape(image, constant_alpha);
        // Compared with the size last sent, not the one last prepared, because prepare() leaves
        // the window itself alone.
        if (top_left != m_place || m_width != m_window_width || m_height != m_window_height) {
            XMoveResizeWindow(m_display, m_window, top_left.x, top_left.y, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height));
            m_place = top_left;
            m_window_width = m_width;
            m_window_height = m_height;
        }
        if (m_background != m_pixmap) {
            XSetWindowBackgroundPixmap(m_display, m_window, m_pixmap);
            m_background = m_pixmap;
        }
        // Clearing paints the window from its background pixmap, which brings the new pixels to
        // the screen.
        XClearWindow(m_display, m_window);
        XFlush(m_display);
        // The unscaled image is kept, because the repeat check compares the caller's bytes and
        // alpha before any scaling.
        m_shown = image.bgra;
        m_shown_alpha = constant_alpha;
        m_shown_valid = true;
    }

    // May be called repeatedly: the flag makes sure that the watch is started once and later
    // stopped once.
    void raise() override {
        if (m_watch && !m_watching_stacking) {
            m_watch->start_stacking();
            m_watching_stacking = true;
        }
        // Our own restacking reaches the watch later than the next question.
        m_covered_known = false;
        XMapRaised(m_display, m_window);
        XFlush(m_display);
    }

    void hide() override {
        // Makes the first present() after hiding send its frame in full, even if it equals the
        // last one.
        m_shown_valid = false;
        m_covered_known = false;
        stop_watching_stacking();
        XUnmapWindow(m_display, m_window);
        XFlush(m_display);
    }

    // While the level bars move this is asked every few ticks; the answer
    // holds until the window in front or the stacking changes.
    bool covered_by_foreground() override {
        if (!m_watch || !m_watching_stacking) return covered_now();
        // The count is read before the server is asked. A change counted while the answer is on
        // its way then differs from the stored count, and the next call asks again.
        const std::uint64_t changes = m_watch->stacking_changes();
        const Window key = m_watch->active_key();
        if (m_covered_known && key == m_covered_key && changes == m_covered_changes) return m_covered;
        m_watch->follow_window(key);
        m_covered = covered_now();
        m_covered_key = key;
        m_covered_changes = changes;
        m_covered_known = true;
        return m_covered;
    }

    // Compares stacking order only, not rectangles. No active window, a failed query or our own
    // window in front all count as not covered.
    bool covered_now() {
        const Window active = active_window(m_display, m_atoms);
        if (active == None) return false;
        // XQueryTree lists just the root's direct children, so the comparison needs the child that
        // root_child() gives, not the active window itself.
        const Window above = root_child(m_display, active);
        if (above == None || above == m_window) return false;
        ErrorTrap trap(m_display);
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0)
            return false;
        // The children come from the bottom of the stack to the top.
        bool ours_seen = false, covered = false;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == m_window) ours_seen = true;
            // With the order A, ours, B from bottom to top, B in front gives true; A in front
            // gives false, since ours has not been seen when A comes by.
            if (children[i] == above && ours_seen) covered = true;
        }
        if (children != nullptr) XFree(children);
        return covered;
    }

    void start_timer(std::chrono::milliseconds period) override {
        stop_timer();
        // At least 1 ms: a period of zero would fire on every turn of the loop, and a negative one
        // would turn into a huge unsigned number.
        m_timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(period.count(), 1)));
        g_source_set_callback(
            m_timer,
            [](gpointer self) -> gboolean {
                static_cast<X11IndicatorSurface*>(self)->m_on_timer();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        // The context takes its own reference to the source; ours stays in m_timer until
        // stop_timer() drops it. A null context here means GLib's default one.
        g_source_attach(m_timer, g_main_context_get_thread_default());
    }

    // Harmless without a timer. It may also run inside the timer's own callback: a destroyed
    // source does not fire again, even though the callback returns G_SOURCE_CONTINUE.
    void stop_timer() override {
        if (m_timer == nullptr) return;
        g_source_destroy(m_timer);
        g_source_unref(m_timer);
        m_timer = nullptr;
    }

private:
    // The flag is set only when there is a watch, so m_watch needs no check of its own here.
    void stop_watching_stacking() {
        if (!m_watching_stacking) return;
        m_watch->stop_stacking();
        m_watching_stacking = false;
    }

    void describe_window() {
        const auto atom = [&](const char* name) { return XInternAtom(m_display, name, False); };
        // Xlib takes format-32 property data as an array of long, which an Atom matches in size; a
        // 32-bit integer would be read wrongly where long has 64 bits.
        const Atom type = atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
        XChangeProperty(m_display, m_window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        const Atom above = atom("_NET_WM_STATE_ABOVE");
        XChangeProperty(m_display, m_window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = False;
        XSetWMHints(m_display, m_window, &hints);
        XStoreName(m_display, m_window, "Orlato indicator");
        XClassHint class_hint{const_cast<char*>("orlato-indicator"), const_cast<char*>("Orlato")};
        XSetClassHint(m_display, m_window, &class_hint);
    }

    // With a compositor the alpha channel blends and the window keeps its
    // whole rectangle; without one the window is cut to the pill, since its
    // see-through pixels would show black.
    void update_shape(const IndicatorImage& image, std::uint8_t constant_alpha) {
        const bool composited = m_watch ? m_watch->composited()
                                        : XGetSelectionOwner(m_display, m_compositor_selection) != None;
        if (composited) {
            // A mask of None removes the bounding shape and gives the window its full rectangle
            // back.
            if (m_shaped) XShapeCombineMask(m_display, m_window, ShapeBounding, 0, 0, None, ShapeSet);
            m_shaped = false;
            m_shape.clear();
            return;
        }
        std::vector<XRectangle> runs = opaque_runs(image, constant_alpha);
        if (m_shaped && runs.size() == m_shape.size() &&
            std::memcmp(runs.data(), m_shape.data(), runs.size() * sizeof(XRectangle)) == 0)
            return;
        // YXBanded promises rows from top to bottom and runs from left to right within each;
        // opaque_runs() produces exactly that order, so a change there must keep it.
        XShapeCombineRectangles(m_display, m_window, ShapeBounding, 0, 0, runs.data(),
                                static_cast<int>(runs.size()), ShapeSet, YXBanded);
        m_shape = std::move(runs);
        m_shaped = true;
    }

    // The background is reset and forgotten before the pixmap is freed, so the next present()
    // installs the new pixmap. The last frame is invalidated too, as its pixels are gone.
    void release_pixmap() {
        m_shown_valid = false;
        if (m_pixmap == None) return;
        if (m_background == m_pixmap) {
            XSetWindowBackground(m_display, m_window, 0);
            m_background = None;
        }
        XFreePixmap(m_display, m_pixmap);
        m_pixmap = None;
    }

    Display* m_display;
    std::shared_ptr<ScreenWatch> m_watch;
    std::function<void()> m_on_timer;
    Visual* m_visual = nullptr;
    Colormap m_colormap = None;
    Window m_window = None;
    GC m_gc = nullptr;
    Atom m_compositor_selection = None;
    Atoms m_atoms;

    Pixmap m_pixmap = None;
    // The pixmap last set as the window's background, kept so that present() sets it only when it
    // changes.
    Pixmap m_background = None;
    int m_width = 0, m_height = 0;
    std::vector<std::uint8_t> m_pixels;
    // The frame the window shows, as the indicator handed it over.
    std::vector<std::uint8_t> m_shown;
    std::uint8_t m_shown_alpha = 0;
    bool m_shown_valid = false;

    ScreenPoint m_place{-1, -1};
    // The size last sent to the server. Zero never equals a prepared size, so the first frame
    // always places and sizes the window.
    int m_window_width = 0, m_window_height = 0;
    bool m_shaped = false;
    std::vector<XRectangle> m_shape;

    bool m_watching_stacking = false;
    bool m_covered_known = false;
    bool m_covered = false;
    Window m_covered_key = None;
    // The watch's stacking count that m_covered belongs to; the answer holds only while this count
    // and m_covered_key both still match.
    std::uint64_t m_covered_changes = 0;

    GSource* m_timer = nullptr;
};

}  // namespace

// Alphas 0, 255, 255, 0 in row y at constant alpha 255 give one run: x = y's column 1, width 2,
// height 1. At constant alpha 128 only a pixel alpha of 255 still reaches the threshold of 128,
// and below that the list is empty.
std::vector<XRectangle> opaque_runs(const IndicatorImage& image, std::uint8_t constant_alpha) {
    std::vector<XRectangle> runs;
    for (int y = 0; y < image.height; ++y) {
        int start = -1;
        // The loop goes one step past the last column, where opaque is false without reading the
        // image; this closes a run that touches the right edge.
        for (int x = 0; x <= image.width; ++x) {
            const bool opaque =
                x < image.width && scaled(image.bgra[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3],
                                          constant_alpha) >= 128;
            if (opaque && start < 0) start = x;
            if (!opaque && start >= 0) {
                runs.push_back({static_cast<short>(start), static_cast<short>(y),
                                static_cast<unsigned short>(x - start), 1});
                start = -1;
            }
        }
    }
    return runs;
}

Result<std::unique_ptr<IndicatorSurface>> create_indicator_surface(Display* display,
                                                                   std::shared_ptr<ScreenWatch> watch,
                                                                   std::function<void()> on_timer) {
    auto surface = std::make_unique<X11IndicatorSurface>(display, std::move(watch), std::move(on_timer));
    // On failure the unique_ptr destroys the half-made surface, and its destructor frees what
    // create() had already made.
    if (auto created = surface->create(); !created) return std::unexpected(created.error());
    return std::unique_ptr<IndicatorSurface>(std::move(surface));
}

}  // namespace orlato::x11
