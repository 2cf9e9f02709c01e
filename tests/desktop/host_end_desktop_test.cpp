// The real host process asked to end by the system: a kill (SIGTERM),
// Ctrl+C in its terminal (SIGINT) and a closed terminal or session (SIGHUP)
// each run the whole shut-down of "Quit" within 2 s and end with success:
// the hotkeys' keys repeat again in the X session, the state file says
// idle, the control pipe's socket is gone and the engine server was ended
// and reaped. A dictation held at the kill types its words first.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_process_fixture.h"
#include "platform/linux/x11/x11_headers.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

// All of the end, from the signal to the exit status.
constexpr auto k_end_limit = 2s;

// The keys of the hotkeys the fixture's settings name.
const KeySym k_hotkey_keys[] = {XK_F1, XK_F2};

// Whether the keys repeat when held, or, with `set`, makes them repeat: a
// host killed outright by an earlier test leaves them quiet.
class KeyRepeats {
public:
    KeyRepeats() : m_display(XOpenDisplay(nullptr)) {}
    ~KeyRepeats() {
        if (m_display != nullptr) XCloseDisplay(m_display);
    }
    KeyRepeats(const KeyRepeats&) = delete;
    KeyRepeats& operator=(const KeyRepeats&) = delete;

    bool open() const { return m_display != nullptr; }
    void set_on() {
        for (KeySym key : k_hotkey_keys) {
            XKeyboardControl control{};
            control.key = XKeysymToKeycode(m_display, key);
            control.auto_repeat_mode = AutoRepeatModeOn;
            XChangeKeyboardControl(m_display, KBKey | KBAutoRepeatMode, &control);
        }
        XSync(m_display, False);
    }
    // The names of the hotkeys' keys that do not repeat.
    std::string quiet() {
        XKeyboardState keyboard{};
        XGetKeyboardControl(m_display, &keyboard);
        std::string names;
        for (KeySym key : k_hotkey_keys) {
            const KeyCode code = XKeysymToKeycode(m_display, key);
            if (((keyboard.auto_repeats[code / 8] >> (code % 8)) & 1) == 0) names += XKeysymToString(key);
        }
        return names;
    }

private:
    Display* m_display;
};

// The processes the host started, from the kernel's list of each thread's
// children (the engine is forked by the host's spawning thread).
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        pid_t child = 0;
        while (list >> child) children.push_back(child);
    }
    return children;
}

// Whether one of the process's threads carries the name.
bool has_thread(pid_t pid, std::string_view name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// A process that no longer exists: ended and reaped, not a zombie.
bool gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

class HostEndTest : public HostProcessTest {
protected:
    void SetUp() override {
        HostProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A socket's path is short (107 bytes), shorter than the test's folder.
        char runtime[] = "/tmp/orlato-run-XXXXXX";
        ASSERT_NE(mkdtemp(runtime), nullptr);
        m_runtime = runtime;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_old_runtime = old;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        m_repeats = std::make_unique<KeyRepeats>();
        ASSERT_TRUE(m_repeats->open());
        m_repeats->set_on();
    }
    void TearDown() override {
        // A key left down would hold the next test's hotkey.
        if (!m_held_key.empty()) xdotool("keyup " + m_held_key);
        HostProcessTest::TearDown();
        std::error_code ignored;
        if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime, ignored);
        if (m_old_runtime)
            setenv("XDG_RUNTIME_DIR", m_old_runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    // Starts the host with its pipe and waits for its socket and its engine.
    void start_serving_host() {
        start_host("api_enabled = true\n");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket()); }, 5s)) << "no socket";
        ASSERT_TRUE(eventually([&] { return !children_of(m_host->pid()).empty(); }, 20s))
            << "the engine server did not start";
        // The engine is forked before it has loaded its model; these tests
        // end a host whose engine is ready, so they wait until the thread
        // that prepares it has finished. (On a busy machine the signal came
        // while it was still starting, before the host held the engine.)
        ASSERT_TRUE(eventually([&] { return !has_thread(m_host->pid(), "orlato-connect"); }, 30s))
            << "the engine was still being prepared";
        // The premise: the host keeps its keys from repeating while it runs.
        ASSERT_EQ(m_repeats->quiet(), "F1F2");
    }

    // Sends the signal; the exit status once the host ended within the
    // limit, or nothing.
    std::optional<int> end_with(int signal_number) {
        const pid_t pid = m_host->pid();
        kill(pid, signal_number);
        if (!eventually([&] { return m_host->finished(); }, k_end_limit)) return std::nullopt;

        return m_host->wait();
    }

    std::filesystem::path socket() const { return m_runtime / "orlato"; }

    std::filesystem::path m_runtime;
    std::optional<std::string> m_old_runtime;
    std::unique_ptr<KeyRepeats> m_repeats;
    std::string m_held_key;
};

struct SignalCase {
    const char* name;
    int signal_number;
    const char* logged;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class HostEndSignalTest : public HostEndTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(HostEndSignalTest, SignalRunsTheWholeShutDownAndEndsWithSuccess) {
    const SignalCase& c = GetParam();
    start_serving_host();
    if (HasFatalFailure()) return;
    const std::vector<pid_t> engines = children_of(m_host->pid());

    EXPECT_EQ(end_with(c.signal_number), std::optional<int>(0)) << "no exit status 0 within 2 s";
    EXPECT_EQ(m_repeats->quiet(), "") << "these keys still do not repeat";
    EXPECT_EQ(m_folders->state(), "idle");
    EXPECT_FALSE(std::filesystem::exists(socket()));
    EXPECT_FALSE(bus_name_has_owner(k_bus_name));
    for (pid_t engine : engines) EXPECT_TRUE(gone(engine)) << "the engine " << engine << " was left running";
    EXPECT_TRUE(contains(m_folders->log(), c.logged)) << m_folders->log();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HostEndSignalTest,
    testing::Values(SignalCase{"Terminate", SIGTERM, "asked to end (sigterm); orlato is shutting down"},
                    SignalCase{"Interrupt", SIGINT, "interrupted (sigint); orlato is shutting down"},
                    SignalCase{"HangUp", SIGHUP, "went away (sighup); orlato is shutting down"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// The user holds the key and has just finished the sentence when the kill
// comes: the last words are still with the recognizer, and they are typed
// before the host ends; F2 presses Enter after them, which the host's end
// must not hold up (the session asks the host to pause its Enter hotkey,
// and the host thread is busy ending).
struct HeldCase {
    const char* name;
    const char* key;
    long returns;  // line breaks typed after the words
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class HostEndHeldTest : public HostEndTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(HostEndHeldTest, DictationHeldAtTheKillIsTypedBeforeTheEnd) {
    const HeldCase& c = GetParam();
    start_serving_host();
    if (HasFatalFailure()) return;
    m_held_key = c.key;
    xdotool(std::string("keydown ") + c.key);
    ASSERT_TRUE(wait_state("listening")) << m_folders->state();
    {
        MicFeed feed(m_folder, joined({silence(0.5), m_sentence, silence(0.4)}));
        ASSERT_TRUE(feed.started()) << "pacat did not start";
        feed.wait();
    }
    // The sound server hands the recording over a little late.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(end_with(SIGTERM), std::optional<int>(0)) << "no exit status 0 within 2 s";
    const std::string text = settled_text(1s);
    EXPECT_TRUE(contains(text, "window")) << text;
    EXPECT_TRUE(contains(text, "door")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.returns) << text;
    EXPECT_EQ(m_folders->state(), "idle");
    EXPECT_FALSE(contains(m_folders->log(), "was cancelled")) << m_folders->log();
}

INSTANTIATE_TEST_SUITE_P(Keys, HostEndHeldTest,
                         testing::Values(HeldCase{"Dictating", "F1", 0}, HeldCase{"DictatingWithEnter", "F2", 1}),
                         [](const testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orlato::desktop
