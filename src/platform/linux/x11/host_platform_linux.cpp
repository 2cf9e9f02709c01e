// The host on an X11 desktop: one thread runs a GLib main loop of its own
// over the X connection, the session bus, the timers and the wake-ups that
// other threads post. The context is the thread's default for the life of
// the platform, so that everything bound to the bus (the host's object, the
// tray's signals) calls back on the host thread.
//
// The tray's port comes before the X headers: Xlib's macro None would
// otherwise rename MenuMark::None.
#include "platform/host_loop.h"
#include "platform/linux/dbus/status_notifier_tray.h"
#include "platform/linux/x11/x11_headers.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/log.h"
#include "platform/linux/posix/errno_reason.h"
#include "platform/linux/dbus/host_bus_linux.h"
#include "platform/linux/posix/host_inbox_linux.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_desktop_session.h"
#include "platform/linux/x11/x11_hotkeys.h"
#include "platform/linux/x11/x11_indicator.h"
#include "platform/linux/posix/unique_fd.h"

namespace orlato {

namespace {

// The signals with which a kill, Ctrl+C or a logout asks a program to end.
sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, number);
    return set;
}

std::optional<EndRequest> end_request_of(std::uint32_t signal_number) {
    switch (signal_number) {
        case SIGTERM: return EndRequest::Terminate;
        case SIGINT: return EndRequest::Interrupt;
        case SIGHUP: return EndRequest::HangUp;
        default: return std::nullopt;
    }
}

class LinuxHostPlatform;

struct XSource {
    GSource source;
    GPollFD poll;
    LinuxHostPlatform* platform;
};

struct TimerTarget {
    LinuxHostPlatform* platform;
    HostTimer timer;
};

class LinuxHostPlatform final : public HostPlatform {
public:
    LinuxHostPlatform(const HostIdentity& identity, Display* display)
        : m_identity(identity), m_display(display), m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, FALSE);
    }

    ~LinuxHostPlatform() override {
        // The indicator windows and their timers live on this connection and
        // this context.
        m_indicators.reset();
        while (!m_timers.empty()) kill_timer(m_timers.begin()->first);
        for (GSource* source : {m_x_source, m_wake_source, m_signal_source}) {
            if (source == nullptr) continue;
            g_source_destroy(source);
            g_source_unref(source);
        }
        m_tray.reset();
        host_bus::unexport_object(m_bus, m_object);
        if (m_bus != nullptr) g_signal_handlers_disconnect_by_data(m_bus, this);
        host_bus::disconnect(m_bus);
        // GDBus frees what a registration or a signal held from idle
        // callbacks on this context; they run here, before it goes.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        m_hotkeys.reset();
        x11::close_display(m_display);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    Status start() {
        auto inbox = HostInbox::create();
        if (!inbox) return std::unexpected(inbox.error());
        m_inbox = std::move(*inbox);
        auto bus = host_bus::connect();
        if (!bus) return std::unexpected(bus.error());
        m_bus = *bus;
        g_signal_connect(m_bus, "closed", G_CALLBACK(on_bus_closed), this);
        auto object = host_bus::export_object(m_bus, [this](HostMessage message) { post(message); });
        if (!object) return std::unexpected(object.error());
        m_object = *object;
        m_hotkeys = std::make_unique<x11::Hotkeys>(m_display);
        m_tray = std::make_unique<StatusNotifierTray>(m_bus, m_identity, [this](const TrayAction& action) {
            if (m_handler != nullptr) m_handler->on_tray(action);
        });
        m_indicators = make_x11_indicator_desktop(m_display);
        attach_x_source();
        m_wake_source = g_unix_fd_source_new(m_inbox->wake_fd(), G_IO_IN);
        g_source_set_callback(m_wake_source, G_SOURCE_FUNC(on_wake), this, nullptr);
        g_source_attach(m_wake_source, m_context);
        // The signals wait, blocked since hold_end_requests(), until the
        // loop reads them here; one that came during the start-up is read
        // as soon as the loop runs.
        const sigset_t signals = end_signals();
        m_signals = Fd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
        if (m_signals.get() < 0) return fail("watching for the end signals failed: " + errno_reason(errno));
        m_signal_source = g_unix_fd_source_new(m_signals.get(), G_IO_IN);
        g_source_set_callback(m_signal_source, G_SOURCE_FUNC(on_signal), this, nullptr);
        g_source_attach(m_signal_source, m_context);
        return {};
    }

    Result<InstanceClaim> try_claim_instance() override {
        return host_bus::claim_name(m_bus, host_bus::bus_name(m_identity));
    }

    Status run(HostHandler& handler) override {
        if (!m_failure && !m_quit) {
            m_handler = &handler;
            m_inbox->bind_host_thread();
            g_main_loop_run(m_loop);
            m_handler = nullptr;
        }
        if (m_failure) return std::unexpected(*m_failure);
        return {};
    }

    void quit() override {
        // A loop told to end before it runs ends at once when it starts.
        m_quit = true;
        if (m_inbox) m_inbox->close_pauses();
        g_main_loop_quit(m_loop);
    }

    void post(HostMessage message) override { m_inbox->post(message); }
    void send_pause_enter(bool pause) override { m_inbox->send_pause_enter(pause); }

    void set_timer(HostTimer timer, std::chrono::milliseconds period) override {
        kill_timer(timer);
        GSource* source = g_timeout_source_new(static_cast<guint>(period.count()));
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                const auto* target = static_cast<TimerTarget*>(data);
                if (target->platform->m_handler != nullptr)
                    target->platform->m_handler->on_timer(target->timer);
                return G_SOURCE_CONTINUE;
            },
            new TimerTarget{this, timer}, [](gpointer data) { delete static_cast<TimerTarget*>(data); });
        g_source_attach(source, m_context);
        m_timers[timer] = source;
    }

    void kill_timer(HostTimer timer) override {
        const auto found = m_timers.find(timer);
        if (found == m_timers.end()) return;
        g_source_destroy(found->second);
        g_source_unref(found->second);
        m_timers.erase(found);
    }

    GlobalHotkeys& hotkeys() override { return *m_hotkeys; }
    Tray& tray() override { return *m_tray; }
    IndicatorDesktop* indicator_desktop() override { return m_indicators.get(); }

private:
    // --- the X connection as a source of the loop. Xlib reads events into
    // its own queue during any call that waits for a reply, so the source
    // also counts as ready while that queue holds events, not only when the
    // descriptor is readable.
    static gboolean x_prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        return reinterpret_cast<XSource*>(source)->platform->x_events_waiting();
    }
    static gboolean x_check(GSource* source) {
        auto* x = reinterpret_cast<XSource*>(source);
        return (x->poll.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0 || x->platform->x_events_waiting();
    }
    static gboolean x_dispatch(GSource* source, GSourceFunc, gpointer) {
        reinterpret_cast<XSource*>(source)->platform->read_x_events();
        return G_SOURCE_CONTINUE;
    }
    static inline GSourceFuncs k_x_source_funcs = {x_prepare, x_check, x_dispatch, nullptr, nullptr, nullptr};

    void attach_x_source() {
        m_x_source = g_source_new(&k_x_source_funcs, sizeof(XSource));
        auto* x = reinterpret_cast<XSource*>(m_x_source);
        x->platform = this;
        x->poll.fd = ConnectionNumber(m_display);
        x->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
        g_source_add_poll(m_x_source, &x->poll);
        g_source_attach(m_x_source, m_context);
    }

    // A lost connection (see x11::display_lost) counts as waiting, so that
    // the dispatch ends the loop.
    bool x_events_waiting() {
        if (x11::display_lost(m_display)) return true;
        // Requests of the handlers go out before the loop sleeps.
        XFlush(m_display);
        return XEventsQueued(m_display, QueuedAlready) > 0;
    }

    void read_x_events() {
        while (!x11::display_lost(m_display) && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            const std::optional<HotkeyEvent> hotkey = m_hotkeys->take_event(event);
            if (!hotkey || m_handler == nullptr) continue;
            if (hotkey->edge == HotkeyEdge::Pressed)
                m_handler->on_hotkey(hotkey->id);
            else
                m_handler->on_hotkey_release(hotkey->id);
        }
        if (x11::display_lost(m_display) && !m_failure) {
            log("the X display was lost");
            fail_loop("the connection to the X server was lost");
        }
    }

    static void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
        static_cast<LinuxHostPlatform*>(data)->fail_loop("the connection to the session bus was closed");
    }

    static gboolean on_wake(gint, GIOCondition, gpointer data) {
        static_cast<LinuxHostPlatform*>(data)->deliver_inbox();
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_signal(gint, GIOCondition, gpointer data) {
        static_cast<LinuxHostPlatform*>(data)->read_signals();
        return G_SOURCE_CONTINUE;
    }

    // Every waiting signal is read, but the handler hears only the first:
    // it has shut down by the time it returns, and a second kill during the
    // shut-down is not asked to do more.
    void read_signals() {
        signalfd_siginfo info{};
        std::optional<EndRequest> request;
        while (::read(m_signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (!request) request = end_request_of(info.ssi_signo);
        }
        if (!request || m_handler == nullptr || m_end_requested) return;
        m_end_requested = true;
        m_handler->on_end_request(*request);
    }

    void deliver_inbox() {
        if (m_handler == nullptr) return;
        m_inbox->deliver(*m_handler, [this] { return g_main_loop_is_running(m_loop) == TRUE; });
    }

    void fail_loop(std::string reason) {
        if (!m_failure) m_failure = Error{ErrorKind::Other, std::move(reason)};
        if (m_inbox) m_inbox->close_pauses();
        g_main_loop_quit(m_loop);
    }

    HostIdentity m_identity;
    Display* m_display;
    GMainContext* m_context;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    unsigned int m_object = 0;
    GSource* m_x_source = nullptr;
    GSource* m_wake_source = nullptr;
    GSource* m_signal_source = nullptr;
    Fd m_signals;
    bool m_end_requested = false;
    std::unique_ptr<HostInbox> m_inbox;
    std::unique_ptr<x11::Hotkeys> m_hotkeys;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<IndicatorDesktop> m_indicators;
    std::map<HostTimer, GSource*> m_timers;
    HostHandler* m_handler = nullptr;
    std::optional<Error> m_failure;
    bool m_quit = false;
};

}  // namespace

void hold_end_requests() {
    const sigset_t signals = end_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

Result<std::unique_ptr<HostPlatform>> x11::open_host_platform(const HostIdentity& identity) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return fail("Orlato needs an X11 desktop: DISPLAY is not set");
    auto display = x11::open_display();
    if (!display) return fail(std::string("Orlato needs an X11 desktop: cannot open display ") + name);
    auto platform = std::make_unique<LinuxHostPlatform>(identity, *display);
    if (auto started = platform->start(); !started) return std::unexpected(started.error());
    return std::unique_ptr<HostPlatform>(std::move(platform));
}

}  // namespace orlato
