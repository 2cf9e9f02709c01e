#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_headers.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace orlato::x11 {

namespace {

// The error code of the latest failed call on this thread, for its trap.
// Xlib calls the handler on the thread that reads the reply or the error,
// which is the thread that made the call, because every connection of ours
// stays with one thread at a time.
thread_local unsigned char t_error_code = 0;

int record_error(Display*, XErrorEvent* event) {
    t_error_code = event->error_code;
    return 0;
}

// The connections that have been lost and not closed yet. A Display's
// address may be used again by a later connection, so closing one takes it
// off the list.
std::mutex g_lost_mutex;
std::vector<Display*> g_lost;
std::atomic<bool> g_any_lost{false};

// Xlib calls this handler first when a connection breaks, then the
// connection's exit handler. Its default prints "X connection to :1 broken"
// and calls exit(1) itself, before the exit handler is reached, so ours must
// be in place for the exit handler to matter at all. It runs on the thread
// whose call found the loss, with the connection unlocked.
int on_connection_lost(Display* display) {
    {
        std::lock_guard lock(g_lost_mutex);
        if (std::find(g_lost.begin(), g_lost.end(), display) == g_lost.end()) g_lost.push_back(display);
    }
    g_any_lost = true;
    return 0;
}

// The default exit handler calls exit(1). Returning instead lets the call
// that found the loss return with nothing done. Observed with libX11 1.8.4
// under a killed Xvfb: Xlib puts its default exit handler back after
// calling ours, so a later failing call on the connection would end the
// process; the handler therefore installs itself again each time.
void keep_connection_after_loss(Display* display, void*) {
    XSetIOErrorExitHandler(display, keep_connection_after_loss, nullptr);
}

void prepare_xlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(record_error);
        XSetIOErrorHandler(on_connection_lost);
    });
}

// Xlib hands 16- and 32-bit property items over as shorts and longs.
std::size_t item_size(int format) {
    if (format == 16) return sizeof(short);
    if (format == 32) return sizeof(long);
    return 1;
}

}  // namespace

Result<Display*> open_display() {
    prepare_xlib();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return fail("opening the X display failed: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return fail(std::string("opening the X display failed: cannot connect to ") + name);
    XSetIOErrorExitHandler(display, keep_connection_after_loss, nullptr);
    return display;
}

void close_display(Display* display) {
    {
        std::lock_guard lock(g_lost_mutex);
        std::erase(g_lost, display);
    }
    XCloseDisplay(display);
}

bool display_lost(Display* display) {
    std::lock_guard lock(g_lost_mutex);
    return std::find(g_lost.begin(), g_lost.end(), display) != g_lost.end();
}

bool any_display_lost() {
    return g_any_lost.load();
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display), m_outer(t_error_code) {
    // Errors of earlier calls belong to nobody here.
    XSync(m_display, False);
    t_error_code = 0;
}

ErrorTrap::~ErrorTrap() {
    t_error_code = m_outer;
}

bool ErrorTrap::failed() {
    XSync(m_display, False);
    return t_error_code != 0;
}

Atoms Atoms::intern(Display* display) {
    Atoms atoms;
    std::array<const char*, 21> names = {"CLIPBOARD",
                                         "CLIPBOARD_MANAGER",
                                         "ATOM_PAIR",
                                         "PRIMARY",
                                         "TARGETS",
                                         "MULTIPLE",
                                         "TIMESTAMP",
                                         "SAVE_TARGETS",
                                         "DELETE",
                                         "INSERT_SELECTION",
                                         "INSERT_PROPERTY",
                                         "INCR",
                                         "UTF8_STRING",
                                         "TEXT",
                                         "text/plain;charset=utf-8",
                                         "x-kde-passwordManagerHint",
                                         "_NET_ACTIVE_WINDOW",
                                         "_NET_WM_PID",
                                         "WM_STATE",
                                         "WM_CLIENT_MACHINE",
                                         "_ORLATO_TRANSFER"};
    std::array<Atom, 21> values{};
    XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                 values.data());
    Atom* fields[] = {&atoms.clipboard,         &atoms.clipboard_manager,
                      &atoms.atom_pair,         &atoms.primary,
                      &atoms.targets,           &atoms.multiple,
                      &atoms.timestamp,         &atoms.save_targets,
                      &atoms.delete_,           &atoms.insert_selection,
                      &atoms.insert_property,   &atoms.incr,
                      &atoms.utf8_string,       &atoms.text,
                      &atoms.text_plain_utf8,   &atoms.password_hint,
                      &atoms.net_active_window, &atoms.net_wm_pid,
                      &atoms.wm_state,          &atoms.wm_client_machine,
                      &atoms.transfer};
    for (std::size_t i = 0; i < values.size(); ++i) *fields[i] = values[i];
    return atoms;
}

PropertyRead read_property(Display* display, Window window, Atom name, bool remove, std::size_t limit,
                           Property& out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, bytes_after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units; one more than the limit tells
    // an oversized value by the bytes left after it.
    const long units = static_cast<long>(limit / 4 + 1);
    const int status = XGetWindowProperty(display, window, name, 0, units, False, AnyPropertyType, &type,
                                          &format, &count, &bytes_after, &data);
    if (status != Success || type == None) {
        if (data != nullptr) XFree(data);
        return PropertyRead::Missing;
    }
    const std::size_t size = count * static_cast<std::size_t>(format / 8);
    if (bytes_after > 0 || size > limit) {
        XFree(data);
        if (remove) XDeleteProperty(display, window, name);
        return PropertyRead::TooLarge;
    }
    out.type = type;
    out.format = format;
    out.bytes.clear();
    out.bytes.reserve(size);
    if (format == 8) {
        out.bytes.assign(reinterpret_cast<const char*>(data), count);
    } else {
        for (unsigned long i = 0; i < count; ++i) {
            if (format == 16) {
                const auto item = static_cast<std::uint16_t>(reinterpret_cast<const short*>(data)[i]);
                out.bytes.append(reinterpret_cast<const char*>(&item), sizeof item);
            } else {
                const auto item = static_cast<std::uint32_t>(reinterpret_cast<const long*>(data)[i]);
                out.bytes.append(reinterpret_cast<const char*>(&item), sizeof item);
            }
        }
    }
    XFree(data);
    if (remove) XDeleteProperty(display, window, name);
    return PropertyRead::Ok;
}

void write_property(Display* display, Window window, Atom name, Atom type, int format,
                    std::string_view bytes) {
    if (format != 16 && format != 32) {
        XChangeProperty(display, window, name, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        return;
    }
    const std::size_t wire = static_cast<std::size_t>(format / 8);
    const std::size_t count = bytes.size() / wire;
    std::string items(count * item_size(format), '\0');
    for (std::size_t i = 0; i < count; ++i) {
        if (format == 16) {
            std::uint16_t item = 0;
            std::memcpy(&item, bytes.data() + i * wire, wire);
            reinterpret_cast<short*>(items.data())[i] = static_cast<short>(item);
        } else {
            std::uint32_t item = 0;
            std::memcpy(&item, bytes.data() + i * wire, wire);
            reinterpret_cast<long*>(items.data())[i] = static_cast<long>(item);
        }
    }
    XChangeProperty(display, window, name, type, format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(count));
}

void write_property(Display* display, Window window, Atom name, const Property& value) {
    write_property(display, window, name, value.type, value.format, value.bytes);
}

bool wait_for_event(Display* display, Deadline deadline, const std::function<bool(const XEvent&)>& match,
                    XEvent& out) {
    auto predicate = [](Display*, XEvent* event, XPointer argument) -> Bool {
        return (*reinterpret_cast<const std::function<bool(const XEvent&)>*>(argument))(*event) ? True
                                                                                                : False;
    };
    for (;;) {
        // Looks at the queue, reads what has arrived and flushes our requests.
        if (XCheckIfEvent(
                display, &out, predicate,
                reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent&)>*>(&match))))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || display_lost(display)) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(std::min<long long>(left.count() + 1, 100)));
    }
}

}  // namespace orlato::x11
