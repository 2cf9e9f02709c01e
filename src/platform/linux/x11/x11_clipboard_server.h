#pragma once
// Owning the CLIPBOARD selection. On X11 the clipboard holds no data: the
// program that owns the selection hands its data to whoever asks, for as long
// as it owns it. This server does that from a thread of its own (named
// "orlato-clipboard" unless its owner names it otherwise), with a Display
// connection and a hidden window of its own, so that it can
// answer while the calling thread waits for a paste or reads the clipboard
// back through the server itself.
//
// It answers TARGETS, TIMESTAMP, MULTIPLE and every target it was given;
// anything else is refused. Values larger than k_chunk bytes go out in
// pieces by the INCR protocol (the size of one request is limited, 256 KiB
// is far below every server's limit). A transfer whose requestor stops
// taking pieces is dropped after k_transfer_timeout.
//
// The selection goes with the connection, so when the server ends while it
// still owns the clipboard (the object that started it is dropped, or the
// process ends), the contents would be gone for the user. When a clipboard
// manager runs (an owner of CLIPBOARD_MANAGER), the server first asks it to
// take the contents over (the ICCCM's SAVE_TARGETS) and serves its requests
// until it has answered and gone quiet, at most k_hand_over_limit. Text
// borrowed for a paste (marked with the password manager's hint) is not
// handed over: it was never the user's copy.
//
// A lost X connection (x11::display_lost) ends the serving: the clipboard
// is empty then anyway, and serve() returns false.
//
// serve() may be called from any thread; it returns once the server owns the
// selection (or has given it up).

#include "platform/linux/x11/x11_headers.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/linux/x11/x11_connection.h"

namespace orlato::x11 {

struct ServedTarget {
    Atom target = None;
    Atom type = None;
    int format = 8;
    std::shared_ptr<const std::string> bytes;  // the wire form, see Property
};

class ClipboardServer {
public:
    static constexpr std::size_t k_chunk = 256 * 1024;
    static constexpr std::chrono::seconds k_transfer_timeout{10};
    static constexpr std::chrono::seconds k_hand_over_limit{3};
    // How long the manager must have asked for nothing more, after its
    // answer, before the hand-over counts as done. Managers that copy the
    // clipboard on their own when its owner changes (xfce4-clipman) refuse
    // SAVE_TARGETS at once and go on reading one target after another.
    static constexpr std::chrono::milliseconds k_hand_over_quiet{300};

    static constexpr std::string_view k_thread_name = "orlato-clipboard";

    // Opens the connection and starts the thread, which takes the given name.
    static Result<std::unique_ptr<ClipboardServer>> start(std::string_view thread_name = k_thread_name);
    ~ClipboardServer();
    ClipboardServer(const ClipboardServer&) = delete;
    ClipboardServer& operator=(const ClipboardServer&) = delete;

    // Owns CLIPBOARD and serves these targets; with none, the clipboard is
    // left without an owner, which empties it. False when the server could
    // not take the selection.
    bool serve(std::vector<ServedTarget> targets);

private:
    struct Transfer {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset = 0;
        std::chrono::steady_clock::time_point last_activity{};
    };

    ClipboardServer(Display* display, Window window, Atoms atoms, int wake_read, int wake_write,
                    std::string thread_name);
    void run();
    bool take_selection(std::vector<ServedTarget> targets);
    Time server_time();
    void handle(const XEvent& event);
    void answer(const XSelectionRequestEvent& request);
    // Puts one target into the requestor's property; false when refused.
    bool convert(Window requestor, Atom target, Atom property);
    bool convert_multiple(Window requestor, Atom property);
    void hand_over();
    void continue_transfer(const XPropertyEvent& event);

    Display* m_display;
    Window m_window;
    Atoms m_atoms;
    int m_wake_read, m_wake_write;
    std::string m_thread_name;

    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::optional<std::vector<ServedTarget>> m_request;
    std::uint64_t m_requested = 0, m_done = 0;
    bool m_result = false;
    bool m_stop = false;

    // Owned by the serving thread.
    std::vector<ServedTarget> m_served;
    Time m_owned_since = CurrentTime;
    std::vector<Transfer> m_transfers;

    std::thread m_thread;
};

}  // namespace orlato::x11
