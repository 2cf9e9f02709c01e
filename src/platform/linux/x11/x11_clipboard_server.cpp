#include "platform/linux/x11/x11_clipboard_server.h"
#include "platform/linux/x11/x11_headers.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/thread_name.h"

namespace orlato::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// How long the server waits for its own property change to learn the
// server's time; it comes back within a round trip.
constexpr std::chrono::seconds k_time_wait{2};

}  // namespace

Result<std::unique_ptr<ClipboardServer>> ClipboardServer::start(std::string_view thread_name) {
    Result<Display*> display = open_display();
    if (!display) return std::unexpected(display.error());
    // Never mapped: it only owns the selection and receives the events.
    const Window window = XCreateSimpleWindow(*display, DefaultRootWindow(*display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(*display, window, PropertyChangeMask);
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close_display(*display);
        return fail("starting the clipboard server failed: no pipe for its wake-ups");
    }
    const Atoms atoms = Atoms::intern(*display);
    XSync(*display, False);
    return std::unique_ptr<ClipboardServer>(
        new ClipboardServer(*display, window, atoms, wake[0], wake[1], std::string(thread_name)));
}

ClipboardServer::ClipboardServer(Display* display, Window window, Atoms atoms, int wake_read, int wake_write,
                                 std::string thread_name)
    : m_display(display),
      m_window(window),
      m_atoms(atoms),
      m_wake_read(wake_read),
      m_wake_write(wake_write),
      m_thread_name(std::move(thread_name)) {
    m_thread = std::thread([this] { run(); });
}

ClipboardServer::~ClipboardServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake_write, &wake, 1);
    m_thread.join();
    // Closing the connection gives the selection up if we still own it; a
    // clipboard manager may take the text over then, as from any program.
    XDestroyWindow(m_display, m_window);
    close_display(m_display);
    close(m_wake_read);
    close(m_wake_write);
}

bool ClipboardServer::serve(std::vector<ServedTarget> targets) {
    std::unique_lock lock(m_mutex);
    m_request = std::move(targets);
    const std::uint64_t ticket = ++m_requested;
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake_write, &wake, 1);
    m_answered.wait(lock, [&] { return m_done >= ticket || m_stop; });
    return m_done >= ticket && m_result;
}

void ClipboardServer::run() {
    set_current_thread_name(m_thread_name);
    for (;;) {
        std::optional<std::vector<ServedTarget>> request;
        std::uint64_t ticket = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) break;
            request.swap(m_request);
            ticket = m_requested;
        }
        if (request) {
            const bool result = take_selection(std::move(*request));
            {
                std::lock_guard lock(m_mutex);
                m_result = result;
                m_done = ticket;
            }
            m_answered.notify_all();
        }
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handle(event);
        }
        const auto now = Clock::now();
        std::erase_if(m_transfers, [&](const Transfer& transfer) {
            return now - transfer.last_activity > k_transfer_timeout;
        });
        // A lost connection stays readable for ever; only the wake-ups count
        // then.
        const bool lost = display_lost(m_display);
        if (lost) {
            m_served.clear();
            m_transfers.clear();
        }
        pollfd waits[2] = {{m_wake_read, POLLIN, 0}, {ConnectionNumber(m_display), POLLIN, 0}};
        poll(waits, lost ? 1 : 2, m_transfers.empty() ? -1 : 1000);
        char drained[64];
        while (read(m_wake_read, drained, sizeof drained) > 0) {
        }
    }
    hand_over();
}

Time ClipboardServer::server_time() {
    // A zero-length append changes nothing but brings a PropertyNotify that
    // carries the server's time, which is what ownership should be taken
    // with (rather than CurrentTime, which races with other owners).
    XChangeProperty(m_display, m_window, m_atoms.transfer, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    const Window window = m_window;
    const Atom name = m_atoms.transfer;
    if (!wait_for_event(
            m_display, Clock::now() + k_time_wait,
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == name;
            },
            event))
        return CurrentTime;
    return event.xproperty.time;
}

bool ClipboardServer::take_selection(std::vector<ServedTarget> targets) {
    if (display_lost(m_display)) return false;
    if (targets.empty()) {
        // Any client may set the owner to None; the owner of the moment is
        // told with a SelectionClear, as when another program takes over.
        XSetSelectionOwner(m_display, m_atoms.clipboard, None, CurrentTime);
        m_served.clear();
        XSync(m_display, False);
        return true;
    }
    const Time time = server_time();
    XSetSelectionOwner(m_display, m_atoms.clipboard, m_window, time);
    if (XGetSelectionOwner(m_display, m_atoms.clipboard) != m_window) {
        m_served.clear();
        return false;
    }
    m_served = std::move(targets);
    m_owned_since = time;
    return true;
}

void ClipboardServer::handle(const XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            answer(event.xselectionrequest);
            break;
        case SelectionClear:
            // Another program owns the clipboard now: our data is nobody's.
            if (event.xselectionclear.selection == m_atoms.clipboard &&
                event.xselectionclear.window == m_window)
                m_served.clear();
            break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty);
            break;
        default:
            break;
    }
}

void ClipboardServer::answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = m_display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Obsolete clients name no property; the target then stands for it.
    const Atom property = request.property != None ? request.property : request.target;
    const bool ours =
        request.selection == m_atoms.clipboard && request.owner == m_window && !m_served.empty() &&
        (request.time == CurrentTime || m_owned_since == CurrentTime || request.time >= m_owned_since);
    if (ours) {
        const bool converted = request.target == m_atoms.multiple
                                   ? request.property != None && convert_multiple(request.requestor, property)
                                   : convert(request.requestor, request.target, property);
        if (converted) reply.property = property;
    }
    // A requestor that has gone away makes these calls fail with BadWindow,
    // which our error handler ignores.
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(m_display);
}

bool ClipboardServer::convert(Window requestor, Atom target, Atom property) {
    if (target == m_atoms.targets) {
        std::vector<long> atoms{static_cast<long>(m_atoms.targets), static_cast<long>(m_atoms.timestamp),
                                static_cast<long>(m_atoms.multiple)};
        for (const ServedTarget& served : m_served) atoms.push_back(static_cast<long>(served.target));
        XChangeProperty(m_display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        return true;
    }
    if (target == m_atoms.timestamp) {
        const long time = static_cast<long>(m_owned_since);
        XChangeProperty(m_display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    const auto found = std::find_if(m_served.begin(), m_served.end(),
                                    [&](const ServedTarget& served) { return served.target == target; });
    if (found == m_served.end()) return false;
    if (found->format == 8 && found->bytes->size() > k_chunk) {
        // The requestor's PropertyDelete events tell when to send the next
        // piece.
        XSelectInput(m_display, requestor, PropertyChangeMask);
        const long size = static_cast<long>(found->bytes->size());
        XChangeProperty(m_display, requestor, property, m_atoms.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        m_transfers.push_back({requestor, property, found->type, found->bytes, 0, Clock::now()});
    } else {
        write_property(m_display, requestor, property, found->type, found->format, *found->bytes);
    }
    return true;
}

bool ClipboardServer::convert_multiple(Window requestor, Atom property) {
    // The requestor's property lists pairs of a target and the property to
    // put it in (type ATOM_PAIR). A pair that cannot be converted is
    // answered by setting its target to None, and the list is written back.
    Property pairs;
    if (read_property(m_display, requestor, property, false, k_chunk, pairs) != PropertyRead::Ok ||
        pairs.format != 32)
        return false;
    constexpr std::size_t k_item = sizeof(std::uint32_t);
    for (std::size_t at = 0; at + 2 * k_item <= pairs.bytes.size(); at += 2 * k_item) {
        std::uint32_t target = 0, target_property = 0;
        std::memcpy(&target, pairs.bytes.data() + at, k_item);
        std::memcpy(&target_property, pairs.bytes.data() + at + k_item, k_item);
        if (target == m_atoms.multiple || target_property == None || !convert(requestor, target, target_property)) {
            const std::uint32_t none = None;
            std::memcpy(pairs.bytes.data() + at, &none, k_item);
        }
    }
    write_property(m_display, requestor, property, pairs);
    return true;
}

void ClipboardServer::hand_over() {
    if (m_served.empty() || display_lost(m_display)) return;
    // Text borrowed for a paste is marked as not the user's copy; it goes
    // with us rather than into the manager's keeping.
    const auto borrowed = std::find_if(m_served.begin(), m_served.end(), [&](const ServedTarget& served) {
        return served.target == m_atoms.password_hint;
    });
    if (borrowed != m_served.end()) return;
    if (XGetSelectionOwner(m_display, m_atoms.clipboard) != m_window) return;
    if (XGetSelectionOwner(m_display, m_atoms.clipboard_manager) == None) return;
    // The manager reads from our window's property which targets it should
    // keep, then asks for each of them (or for all at once with MULTIPLE).
    std::vector<long> targets;
    for (const ServedTarget& served : m_served) targets.push_back(static_cast<long>(served.target));
    XChangeProperty(m_display, m_window, m_atoms.transfer, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    XConvertSelection(m_display, m_atoms.clipboard_manager, m_atoms.save_targets, m_atoms.transfer, m_window,
                      CurrentTime);
    XFlush(m_display);

    const auto limit = Clock::now() + k_hand_over_limit;
    auto last_request = Clock::now();
    bool answered = false;
    while (Clock::now() < limit && !display_lost(m_display)) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionNotify && event.xselection.selection == m_atoms.clipboard_manager &&
                event.xselection.target == m_atoms.save_targets) {
                answered = true;
                last_request = Clock::now();
            } else {
                if (event.type == SelectionRequest || event.type == PropertyNotify) last_request = Clock::now();
                handle(event);
            }
        }
        // Done once the manager has answered and has been quiet for a
        // moment, or has taken the clipboard itself.
        const bool quiet = Clock::now() - last_request >= k_hand_over_quiet && m_transfers.empty();
        if (answered && (quiet || m_served.empty())) return;
        pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
        poll(&connection, 1, 50);
    }
}

void ClipboardServer::continue_transfer(const XPropertyEvent& event) {
    const auto found = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& transfer) {
        return transfer.requestor == event.window && transfer.property == event.atom;
    });
    if (found == m_transfers.end()) return;
    const std::size_t size = std::min(k_chunk, found->bytes->size() - found->offset);
    XChangeProperty(m_display, found->requestor, found->property, found->type, 8, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(found->bytes->data() + found->offset),
                    static_cast<int>(size));
    found->offset += size;
    found->last_activity = Clock::now();
    if (size == 0) {
        // The empty piece ends the transfer.
        const Window requestor = found->requestor;
        m_transfers.erase(found);
        const bool more = std::any_of(m_transfers.begin(), m_transfers.end(), [&](const Transfer& transfer) {
            return transfer.requestor == requestor;
        });
        if (!more) XSelectInput(m_display, requestor, NoEventMask);
    }
    XFlush(m_display);
}

}  // namespace orlato::x11
