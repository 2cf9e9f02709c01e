#pragma once
// The host's event loop and the services bound to its thread: the loop
// itself, its timers, the wake-ups that worker threads post, the single-
// instance claim, and access to the hotkeys and the tray. Windows: a hidden
// message-only-style top-level window "Orlato host" and GetMessageW. Linux:
// one thread running a loop over the X connection, the session bus, timers
// and an eventfd.
//
// Everything here runs on the host thread (the thread that called
// open_host_platform and run), except post() and send_pause_enter(), which
// any thread may call, and hold_end_requests(), which the host role calls
// before any thread starts.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/hotkeys.h"
#include "platform/indicator.h"
#include "platform/tray.h"

namespace orlato {

// The host's private messages, numbered as the host window's WM_APP + n.
// Other copies of the program send ShowWindow and Quit.
enum class HostMessage : std::uint8_t {
    Tray = 1,
    WindowCommands = 2,
    ModelReady = 3,
    ShowWindow = 4,
    ApiRequests = 5,
    Quit = 6,
    UpdateChecked = 9,
    DevicesChanged = 10,
    TrayEvent = 11,
    TaskbarCreated = 12,
    PickerResult = 13,
    UpdateInstalled = 14,
    SessionChanged = 15,
    AccountEvents = 16,
    JobResults = 17,
    PauseEnter = 18,
    ActionResults = 19,
    // settings.ini was changed by another program.
    SettingsFileChanged = 20,
    // A session typed text that the pipe's clients follow.
    TranscriptTyped = 21,
};

enum class HostTimer : std::uint8_t {
    // While listening: 33 ms while the pill shows its level bars, 100 ms
    // while only the target window is watched, else not at all.
    Listening = 1,
    // 250 ms while a settings window process runs.
    WindowProcess = 3,
    // Every 6 hours: the update check.
    UpdateCheck = 4,
};

// The system asks the program to end, as the loop heard it.
enum class EndRequest : std::uint8_t {
    Terminate,   // SIGTERM: a kill, or the session manager ending the session
    Interrupt,   // SIGINT: Ctrl+C in the terminal that started the program
    HangUp,      // SIGHUP: that terminal or the session went away
    SessionEnd,  // WM_ENDSESSION: Windows ends the user's session
};

// What the loop delivers; implemented by core. Host thread only.
class HostHandler {
public:
    virtual ~HostHandler() = default;
    virtual void on_message(HostMessage message) = 0;
    // A message that a modal loop of the system (the tray menu) dispatched
    // while the menu was open; core notes it and re-posts it afterwards.
    virtual void on_message_during_menu(HostMessage message) = 0;
    virtual void on_timer(HostTimer timer) = 0;
    // A registered hotkey was pressed; repeats of a held key never arrive.
    virtual void on_hotkey(int id) = 0;
    // The key of a hotkey that was pressed came up, once per press, even when
    // the hotkey was unregistered while its key was held.
    virtual void on_hotkey_release(int id) = 0;
    // The dictation thread's synchronous request to pause (true) or resume
    // the Enter hotkey.
    virtual void on_pause_enter(bool pause) = 0;
    virtual void on_tray(const TrayAction& action) = 0;
    // The system asks the program to end. The handler has shut down
    // completely when it returns: Windows may end the process as soon as the
    // window procedure returns from WM_ENDSESSION.
    virtual void on_end_request(EndRequest request) = 0;
};

// Names of this copy: the window title "Orlato host" or the bus name
// "org.orlato.Orlato", each with "-" + the instance name in a separate copy
// (the bus name maps characters a bus name cannot hold to '_').
struct HostIdentity {
    std::string instance;  // empty unless a separate copy
    bool separate_copy() const { return !instance.empty(); }
};

enum class InstanceClaim : std::uint8_t { Claimed, HeldByAnother };

class HostPlatform {
public:
    virtual ~HostPlatform() = default;

    // --- single instance
    // Windows: CreateMutexW "Local\OrlatoSingleInstance"; Linux: the bus
    // name with do-not-queue. Kept until the platform is destroyed.
    virtual Result<InstanceClaim> try_claim_instance() = 0;

    // --- the loop
    // Runs until quit() or a failure of the loop itself ("reading the
    // message queue", the X server or the bus going away).
    virtual Status run(HostHandler& handler) = 0;
    virtual void quit() = 0;
    // Any thread. Several posts of one message before the loop looks may be
    // delivered once; handlers drain their queues completely.
    virtual void post(HostMessage message) = 0;
    // Any thread but the host's: delivers on_pause_enter on the host thread
    // and waits for it, at most 1 s.
    virtual void send_pause_enter(bool pause) = 0;
    virtual void set_timer(HostTimer timer, std::chrono::milliseconds period) = 0;
    virtual void kill_timer(HostTimer timer) = 0;

    virtual GlobalHotkeys& hotkeys() = 0;
    virtual Tray& tray() = 0;
    // The windows of the listening indicator on this thread's desktop, or
    // null when this desktop cannot show them; the host then dictates
    // without an indicator.
    virtual IndicatorDesktop* indicator_desktop() = 0;
};

// Connects to the desktop (Windows: registers the window class and creates
// the hidden window; Linux: opens the X display and the session bus). Fails
// with a plain reason: "Orlato needs an X11 desktop: DISPLAY is not set".
Result<std::unique_ptr<HostPlatform>> open_host_platform(const HostIdentity& identity);

// The host role, first thing on the main thread, before any other thread
// starts. Linux: SIGTERM, SIGINT and SIGHUP are blocked in this thread and so
// in every thread started after it, and only the host loop reads them (as
// on_end_request); until the loop runs they wait, so none ends the process
// half-way through its start-up or its shut-down, and none interrupts a
// worker's system call. Windows: nothing; WM_ENDSESSION reaches the window.
void hold_end_requests();

// For other processes of the program (a second start, the installer).
// Whether a host of this identity runs (Windows: a window titled "Orlato
// host"; Linux: the bus name has an owner).
bool find_running_host(const HostIdentity& identity);
// Sends ShowWindow or Quit to the running host; false when none was reached.
bool post_to_running_host(const HostIdentity& identity, HostMessage message);

}  // namespace orlato
