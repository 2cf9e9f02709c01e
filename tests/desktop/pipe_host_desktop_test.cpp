// The control pipe as other programs of the user meet it: the real host
// process with the pipe on, on a private runtime folder, and clients of their
// own (socat, and a small Python client) talking to its socket while the
// real pocketsphinx engine listens to the virtual microphone and types into
// the GTK field.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "dictation_support.h"
#include "support/linux/small_disk.h"
#include "host_process_support.h"
#include "typing_support.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

#ifdef ORLATO_PIPE_CLIENT_PY
// Checks the host's line-based JSON protocol from outside the process. The fixture prepares a
// settings folder, runtime folder, bus, text field and host process, then attaches clients whose
// received lines pile up in files that the tests poll. A request goes from the test through a FIFO
// to a client process and on to the host's socket; answers and state events come back the same way
// into the client's output file. Sound fed to the microphone and keys pressed through xdotool
// drive the same host. Settings and environment must be in place before the host starts, and the
// host must be up before a client connects.
constexpr const char* k_client_script = ORLATO_PIPE_CLIENT_PY;
#else
constexpr const char* k_client_script = "";
#endif

// Compared as a whole line, so key order (alphabetical), the version and the lists of commands and
// modes must match the host exactly. It describes an idle host; a client that connects during a
// session gets another greeting.
constexpr const char* k_greeting =
    R"({"app":"orlato","commands":["hello","start","stop","toggle"],"event":"hello","max_line":65536,)"
    R"("modes":["type","type-enter","capture","search","memo","command"],"protocol":1,"state":"idle",)"
    R"("version":"0.6.5"})";
// Carries neither id nor mode, even when the stop that led to it had an id.
constexpr const char* k_idle = R"({"event":"state","state":"idle"})";

// The shell prints a path or name for a known command and nothing for an unknown one, so empty
// output means missing. The name goes into the command line unquoted and must be a plain word.
bool has_program(const std::string& name) {
    return !command_output("command -v " + name + " 2>/dev/null").empty();
}

// Single quotes keep the shell from expanding anything in a path; the text itself must not contain
// a single quote.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// One connected program: what it sends goes through a FIFO, what it
// receives is appended to a file, a line each.
class Client {
public:
    // The two Python kinds run the same script and differ by one option. Tests learn of a closed
    // connection in two ways: a Python client's output gains the line "closed", while for socat
    // they watch its process end.
    enum class Kind { Python, Socat, PythonNeverReads };

    // The output file is created before the process starts, so lines() can read it at once and
    // simply finds nothing yet.
    Client(const std::filesystem::path& folder, const std::string& name, const std::string& socket, Kind kind)
        : m_input(folder / (name + ".in")), m_output(folder / (name + ".out")) {
        mkfifo(m_input.c_str(), 0600);
        std::ofstream(m_output).flush();
        std::vector<std::string> command;
        if (kind == Kind::Socat) {
            // With exec, socat replaces bash, so the child process that running() asks about is
            // socat itself. The shell's opening of the FIFO for reading waits until a writer
            // exists, which is the descriptor opened below.
            command = {"bash", "-c",
                       "exec socat - UNIX-CONNECT:" + quoted(socket) + " <" + quoted(m_input.string()) +
                           " >>" + quoted(m_output.string())};
        } else {
            command = {"python3",        k_client_script, socket,           "--input",
                       m_input.string(), "--output",      m_output.string()};
            if (kind == Kind::PythonNeverReads) command.emplace_back("--never-read");
        }
        m_process = std::make_unique<testing_support::ChildProcess>(command);
        // Read and write, so that opening does not wait for the reader.
        m_fd = open(m_input.c_str(), O_RDWR);
    }
    ~Client() {
        m_process.reset();
        if (m_fd >= 0) close(m_fd);
    }

    // Holding the FIFO open for reading as well means a write here never raises SIGPIPE, even
    // after the client has gone. Normally a full FIFO makes this wait for the client to read.
    // After never_wait() the write fails instead and the line is dropped without a report; a line
    // shorter than PIPE_BUF is then dropped whole, not cut.
    void send(const std::string& line) {
        const std::string bytes = line + "\n";
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = write(m_fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) return;
            done += static_cast<std::size_t>(wrote);
        }
    }
    // Reads the whole file anew on each call. A line still being written is returned too, cut
    // short, as the last element.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(file_text(m_output));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Needs an exact match of the whole line, and one that came at any earlier time counts too. To
    // wait for a repeated event, give it its own id or count the lines.
    bool received(const std::string& line, std::chrono::milliseconds limit = 10s) const {
        return eventually([&] { return std::ranges::count(lines(), line) > 0; }, limit);
    }
    // The first received line that matches, or empty.
    std::string find(const std::regex& pattern, std::chrono::milliseconds limit = 10s) const {
        // Stays empty when the limit passes without a match, so expecting no match costs the full
        // limit.
        std::string found;
        eventually(
            [&] {
                // The assignment in the return keeps the matching line and ends the polling in one
                // step. The match may be on a line not yet complete; a pattern that needs all of
                // it must end with $.
                for (const std::string& line : lines())
                    if (std::regex_search(line, pattern)) return !(found = line).empty();
                return false;
            },
            limit);
        return found;
    }
    bool running() { return !m_process->finished(); }
    // Sending then drops what the FIFO cannot take at once, for a client
    // whose own sending may stall.
    void never_wait() { fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK); }

private:
    std::filesystem::path m_input;
    std::filesystem::path m_output;
    std::unique_ptr<testing_support::ChildProcess> m_process;
    int m_fd = -1;
};

// Owns everything one test needs, with the host between its surroundings (folders, bus, field) and
// its clients. Tests call start_host() first, then connect() or greeted().
class PipeHostTest : public DesktopTest {
protected:
    // The checks that can skip the test come before anything is created. GoogleTest calls
    // TearDown() even after a skip or a failed assertion here, so the members may still be null at
    // that point.
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        ORLATO_REQUIRE_X_DISPLAY();
        if (std::string_view(k_program).empty()) GTEST_SKIP() << "the program is not part of this build";
        if (const auto missing = sphinx_missing()) GTEST_SKIP() << *missing;
        if (!has_program("socat") || !has_program("python3")) GTEST_SKIP() << "socat or python3 is missing";
        DesktopTest::SetUp();
        m_folders = std::make_unique<HostFolders>(m_folder);
        m_folders->use();
        // A socket's path is short (107 bytes), shorter than the test's folder.
        char runtime[] = "/tmp/orlato-run-XXXXXX";
        // mkdtemp writes the chosen name over the X's, which is why the path is a writable array
        // and not a literal.
        ASSERT_NE(mkdtemp(runtime), nullptr);
        m_runtime = runtime;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) m_old_runtime = old;
        // The host is started later as a child and has to find this value in its environment to
        // put its socket where the clients look.
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        // For example /tmp/orlato-run-XXXXXX/orlato, 29 characters of the 107 allowed.
        m_socket = (m_runtime / "orlato").string();
        m_bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(m_bus->address().empty()) << "dbus-daemon did not start";
    }
    // The log is printed first, while its folder still exists. Clients go before the host, and the
    // host before the field and the bus it uses; the runtime folder is removed once no host needs
    // the socket in it.
    void TearDown() override {
        if (HasFailure() && m_folders) std::cerr << "host log:\n" << m_folders->log();
        m_clients.clear();
        m_host.reset();
        m_field.reset();
        m_bus.reset();
        std::error_code ignored;
        if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime, ignored);
        if (m_old_runtime)
            setenv("XDG_RUNTIME_DIR", m_old_runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        DesktopTest::TearDown();
    }

    // The extra lines come after the nine fixed ones. F1 and F2 are the keys that xdotool can
    // press in the tests. m_memo_dir is read at this moment, so a test that wants another memo
    // folder sets it before start_host().
    std::string settings_text(const std::string& extra) const {
        return "provider = local\nmodel = sphinx-en\nlanguages = en-US\nhotkey = F1\nhotkey_enter = F2\n"
               "ready_sound = false\nstop_sound = false\nmemo_to_clipboard = false\nmemo_dir = " +
               (m_memo_dir.empty() ? m_folder / "memos" : m_memo_dir).string() + "\n" + extra;
    }

    // Settings are written and the field is open before the host launches. The state file and the
    // socket are awaited separately, since neither proves the other is there. A failed ASSERT
    // leaves only this helper; the test body carries on after it.
    void start_host(const std::string& extra_settings = "") {
        m_folders->write_settings(settings_text(extra_settings));
        m_field = std::make_unique<GtkField>();
        ASSERT_NE(m_field->window(), 0u) << "the GTK field did not start";
        m_host = std::make_unique<testing_support::ChildProcess>(
            std::vector<std::string>{k_program, "--background"});
        ASSERT_TRUE(m_host->started());
        ASSERT_TRUE(eventually([&] { return m_folders->state() == "idle"; }, 10s)) << "no idle state file";
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(m_socket); }, 10s)) << "no socket";
        // The kept microphone's first delivery can take a second or two.
        std::this_thread::sleep_for(1500ms);
    }

    // The name comes from the number of clients so far, which gives each its own FIFO and output
    // file as long as none is removed during a test. The list holds pointers, so a returned
    // reference stays valid when later clients make the list grow.
    Client& connect(Client::Kind kind = Client::Kind::Python) {
        const std::string name = "client" + std::to_string(m_clients.size());
        m_clients.push_back(std::make_unique<Client>(m_folder, name, m_socket, kind));
        return *m_clients.back();
    }
    // A client that has been greeted.
    Client& greeted(Client::Kind kind = Client::Kind::Python) {
        // Works only while the host is idle, because the expected greeting says so. The check is
        // an EXPECT, as GoogleTest's ASSERT cannot be used in a function that returns a value.
        Client& client = connect(kind);
        EXPECT_TRUE(client.received(k_greeting)) << "no greeting";
        return client;
    }

    // Blocks until the whole feed has been played, then allows a little longer for the last sound
    // to reach the host. A stop sent after this call therefore does not cut the sentence.
    void speak() {
        MicFeed feed(m_folder, joined({silence(0.5), spoken_sentence(), silence(1.5)}));
        ASSERT_TRUE(feed.started()) << "pacat did not start";
        feed.wait();
        std::this_thread::sleep_for(300ms);
    }

    std::unique_ptr<HostFolders> m_folders;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<GtkField> m_field;
    std::unique_ptr<testing_support::ChildProcess> m_host;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::filesystem::path m_runtime;
    std::string m_socket;
    std::optional<std::string> m_old_runtime;
    // The memo folder when not "memos" in the test's folder.
    std::filesystem::path m_memo_dir;
};

// Kills the test's sound server, as a crash would, and starts it again in
// the same place with the same devices.
void restart_sound_server() {
    // PULSE_SERVER must be set and have the form shown below. With unix:/tmp/t/pulse.sock the last
    // slash is at index 11, so 11 - 5 = 6 characters from index 5 give /tmp/t.
    const std::string server = std::getenv("PULSE_SERVER");
    const std::string root = server.substr(5, server.rfind('/') - 5);  // unix:<root>/pulse.sock
    command_output(std::string("bash -c 'source \"") + ORLATO_DESKTOP_SCRIPT + "\" && desktop_env_restart_pulse \"" +
                   root + "\"'");
}

// Both clients stay connected throughout, so an error sent to the wrong one would show up in the
// second client's file.
TEST_F(PipeHostTest, EveryClientIsGreetedAndBadRequestsAreAnsweredToTheSenderOnly) {
    start_host();
    EXPECT_EQ(std::filesystem::status(m_socket).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
    Client& socat = greeted(Client::Kind::Socat);
    Client& python = greeted();

    struct Case {
        std::string line;
        std::string reply;
    };
    // The over-long line has 70,000 bytes against a limit of 65,536 and its answer has no id. The
    // case after it proves that the host finds the start of the next line again.
    const Case cases[] = {
        {R"({"command":"jump","id":"1"})",
         R"({"code":"unknown_command","event":"error","id":"1","message":"unknown command \"jump\"; use hello, start, stop, toggle"})"},
        {R"({"command":"start","mode":"dance","id":"2"})",
         R"({"code":"unknown_mode","event":"error","id":"2","message":"unknown mode \"dance\"; use type, type-enter, capture, search, memo, command"})"},
        {R"({"command":"hello","protocol":2,"id":"3"})",
         R"({"code":"unsupported_protocol","event":"error","id":"3","message":"this Orlato speaks protocol 1, not 2; update Orlato"})"},
        {std::string(70'000, 'x'),
         R"({"code":"line_too_long","event":"error","message":"a line may be at most 65536 bytes; skipped to the next line"})"},
        {R"({"command":"jump","id":"after the long line"})",
         R"({"code":"unknown_command","event":"error","id":"after the long line","message":"unknown command \"jump\"; use hello, start, stop, toggle"})"},
    };
    // Each answer is awaited before the next request is sent, so a missing one is reported for the
    // case that caused it.
    for (const Case& c : cases) {
        socat.send(c.line);
        EXPECT_TRUE(socat.received(c.reply)) << c.reply;
    }
    // Valid JSON, but an array and not an object; it gets the same code as text that cannot be
    // parsed.
    socat.send("[1, 2]");
    EXPECT_FALSE(socat.find(std::regex(R"("code":"invalid_json")")).empty());
    socat.send("     ");
    socat.send(R"({"command":"hello","protocol":1,"name":"socat"})");
    // Nothing is expected to arrive, so there is nothing to poll for; the pause gives an unwanted
    // reply time to show up.
    std::this_thread::sleep_for(500ms);
    // One greeting, five answers to the cases and one invalid_json error make seven lines.
    EXPECT_EQ(socat.lines().size(), 1 + std::size(cases) + 1) << "a blank line and a hello get no reply";
    // One over-long line must give one error, not one for each piece read from the socket.
    EXPECT_EQ(std::ranges::count(socat.lines(), std::string(cases[3].reply)), 1);
    EXPECT_EQ(python.lines(), std::vector<std::string>{k_greeting}) << "errors go to their sender only";
}

// One client starts and the other stops: a session does not belong to the connection that opened
// it, and its events go to both.
TEST_F(PipeHostTest, AStartTypesWhatIsSaidAndEveryClientSeesTheStateWithItsId) {
    start_host();
    Client& socat = greeted(Client::Kind::Socat);
    Client& python = greeted();
    python.send(R"({"command":"start","id":"s1"})");
    const std::string listening = R"({"event":"state","id":"s1","mode":"type","state":"listening"})";
    ASSERT_TRUE(python.received(listening));
    EXPECT_TRUE(socat.received(listening));
    EXPECT_EQ(m_folders->state(), "listening");
    // A program that connects now is greeted with the state it finds.
    Client& late = connect();
    // Relies on the alphabetical key order, event before mode before state. greeted() would fail
    // here because the host is not idle.
    EXPECT_FALSE(late.find(std::regex(R"("event":"hello".*"mode":"type".*"state":"listening")")).empty());

    speak();
    socat.send(R"({"command":"stop","id":"s2"})");
    EXPECT_TRUE(python.received(k_idle));
    EXPECT_TRUE(socat.received(k_idle));
    // "door" is the last word of the spoken sentence, so finding it shows the end was not lost.
    // The idle event can come before the typing is done, hence the separate, longer wait.
    EXPECT_TRUE(
        eventually([&] { return ascii_lower(m_field->text()).find("door") != std::string::npos; }, 30s))
        << m_field->text();
}

TEST_F(PipeHostTest, ACaptureSendsItsTextAndACancelledOneAnEmptyText) {
    start_host();
    Client& python = greeted();
    python.send(R"({"command":"start","mode":"capture","id":"c1"})");
    ASSERT_TRUE(python.received(R"({"event":"state","id":"c1","mode":"capture","state":"listening"})"));
    speak();
    python.send(R"({"command":"stop"})");
    // The dictation carries the id of the start, although the stop had none.
    const std::string dictation =
        python.find(std::regex(R"(^\{"event":"dictation","id":"c1","text":".*door)"), 30s);
    EXPECT_FALSE(dictation.empty()) << testing::PrintToString(python.lines());
    EXPECT_TRUE(m_field->settled_text(1000ms, 10s).empty()) << "a capture types nothing";

    // A toggle sent while idle acts as a start, with its own mode and id.
    python.send(R"({"command":"toggle","mode":"capture","id":"c2"})");
    ASSERT_TRUE(python.received(R"({"event":"state","id":"c2","mode":"capture","state":"listening"})"));
    // Escape cancels the session from the keyboard, yet the client still gets a closing event
    // under its id, with an empty text, and is not left waiting.
    xdotool("key Escape");
    EXPECT_TRUE(python.received(R"({"event":"dictation","id":"c2","text":""})", 20s))
        << testing::PrintToString(python.lines());
}

TEST_F(PipeHostTest, AMemoReportsItsFileAndLength) {
    start_host();
    Client& python = greeted();
    python.send(R"({"command":"start","mode":"memo","id":"m"})");
    ASSERT_TRUE(python.received(R"({"event":"state","id":"m","mode":"memo","state":"listening"})"));
    // The recording starts a moment after the state event, later still on a
    // loaded machine: four seconds leave more than one recorded.
    std::this_thread::sleep_for(4s);
    python.send(R"({"command":"stop"})");
    // Anchored at both ends, so only a completely written line with exactly these keys matches.
    const std::string memo =
        python.find(std::regex(R"re(^\{"event":"memo","id":"m","path":"[^"]+","seconds":[0-9.]+\}$)re"), 40s);
    ASSERT_FALSE(memo.empty()) << testing::PrintToString(python.lines());
    std::smatch parts;
    // The raw string needs its own delimiter because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    ASSERT_TRUE(std::regex_search(memo, parts, std::regex(R"re("path":"([^"]+)","seconds":([0-9.]+))re")));
    EXPECT_TRUE(std::filesystem::exists(parts[1].str())) << parts[1];
    EXPECT_GT(std::stod(parts[2].str()), 1.0);
}

TEST_F(PipeHostTest, AStartWhileAHotkeyDictationRunsIsBusy) {
    start_host();
    Client& python = greeted();
    xdotool("key F1");
    // No id here: the session was started by a key, not by a request.
    ASSERT_TRUE(python.received(R"({"event":"state","mode":"type","state":"listening"})"));
    python.send(R"({"command":"start","id":"b"})");
    EXPECT_TRUE(python.received(
        R"({"code":"busy","event":"error","id":"b","message":"Orlato is listening already"})"));
    // A stop from the pipe ends the hotkey's dictation too.
    python.send(R"({"command":"stop"})");
    EXPECT_TRUE(python.received(k_idle));
}

TEST_F(PipeHostTest, TheSeventeenthClientIsTurnedAway) {
    start_host();
    // The fixture keeps all sixteen clients alive, so their places stay taken when the next one
    // connects.
    for (int i = 0; i < 16; ++i) greeted();
    Client& seventeenth = connect();
    EXPECT_TRUE(seventeenth.received(
        R"({"code":"too_many_clients","event":"error","message":"Orlato serves at most 16 programs at once"})"));
    EXPECT_TRUE(seventeenth.received("closed"));
    // The error and the closing, and no greeting before them.
    EXPECT_EQ(seventeenth.lines().size(), 2u);
}

TEST_F(PipeHostTest, AClientThatNeverReadsSlowsNobody) {
    start_host();
    // connect() and not greeted(): this client does not read, so no greeting would turn up in its
    // file.
    Client& stuck = connect(Client::Kind::PythonNeverReads);
    // Must come before the flood. 6000 lines of 19 bytes are 114,000 bytes, more than a Linux FIFO
    // holds by default (65,536), so a waiting write could block for good once the client stalls,
    // and the join below would never return.
    stuck.never_wait();
    // Its answers alone are far more than the socket holds for it.
    std::thread flood([&] {
        for (int i = 0; i < 6000; ++i) stuck.send(R"({"command":"jump"})");
    });
    // Up to the join only EXPECT may be used. An ASSERT would return with the thread still
    // joinable, and destroying it then ends the whole test program.
    Client& python = greeted();
    const auto began = std::chrono::steady_clock::now();
    // Starts and stops are sent without waiting for events, so the host has to take them strictly
    // in order; a start handled before the previous stop would be answered as busy. The ids run
    // from r0 to r19.
    for (int i = 0; i < 20; ++i) {
        python.send(R"({"command":"start","mode":"capture","id":"r)" + std::to_string(i) + R"("})");
        python.send(R"({"command":"stop"})");
    }
    EXPECT_FALSE(python.find(std::regex(R"("event":"dictation","id":"r19")"), 30s).empty())
        << testing::PrintToString(python.lines());
    // The time is only printed; the 30-second limit above is what can fail.
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    flood.join();
    std::cout << "20 capture round trips beside a client that never reads: " << took.count() << " ms\n";
    // One idle event for each session. They are counted without further waiting, so the last one
    // must already have come before the dictation of r19.
    EXPECT_EQ(std::ranges::count(python.lines(), std::string(k_idle)), 20);
    // The host's hotkeys still answer.
    xdotool("key F1");
    EXPECT_TRUE(python.received(R"({"event":"state","mode":"type","state":"listening"})"));
    xdotool("key F1");
    EXPECT_TRUE(stuck.running());
}

// The settings file is rewritten while the host runs, and the host has to notice the change by
// itself, with no restart.
TEST_F(PipeHostTest, TurningTheApiOffInSettingsEndsEveryConnection) {
    start_host();
    Client& socat = greeted(Client::Kind::Socat);
    Client& python = greeted();
    m_folders->write_settings(settings_text("api_enabled = false\n"));
    EXPECT_TRUE(python.received("closed"));
    // socat ends by itself when the other side closes the connection.
    EXPECT_TRUE(eventually([&] { return !socat.running(); }, 10s)) << "socat still connected";
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(m_socket); }, 5s));

    // And on again: programs connect as before.
    m_folders->write_settings(settings_text("api_enabled = true\n"));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(m_socket); }, 10s));
    greeted();
}

// The parameter is the mode name as the protocol writes it. It goes into the request and the
// expected event, and it selects where the recognized words are looked for.
class PipeHostSoundLoss : public PipeHostTest, public testing::WithParamInterface<std::string> {};

TEST_P(PipeHostSoundLoss, TheWordsSaidBeforeTheSoundServerDiedArriveAndThenTheFailure) {
    const std::string& mode = GetParam();
    start_host();
    // A listener of the test's own keeps the virtual microphone at a short
    // latency (without one the sentence would reach the host two seconds
    // late, after the server's end) and tells when the sentence begins.
    const std::unique_ptr<CaptureBackend> backend = make_capture_backend();
    CaptureSession listening;
    auto listener = MicrophoneStream::open_direct(*backend, "", CapturePurpose::Dictation, listening);
    ASSERT_TRUE(listener) << listener.error().text;
    std::vector<std::int16_t> block(1600);
    // One block is read before the session starts, so this stream is already delivering when the
    // sentence is played.
    ASSERT_TRUE((*listener)->read(block));
    Client& python = greeted();
    python.send(R"({"command":"start","mode":")" + mode + R"(","id":"k"})");
    ASSERT_TRUE(python.received(R"({"event":"state","id":"k","mode":")" + mode + R"(","state":"listening"})"));
    MicFeed feed(m_folder, joined({silence(0.5), spoken_sentence(), silence(1.0)}));
    ASSERT_TRUE(feed.started()) << "pacat did not start";
    const auto began = std::chrono::steady_clock::now();
    // Keeps reading until the peak shows speech, or for ten seconds at most. The assertion after
    // it tells which of the two ended the loop.
    while (listening.levels.peak() < 2000 && std::chrono::steady_clock::now() - began < 10s)
        ASSERT_TRUE((*listener)->read(block));
    ASSERT_GE(listening.levels.peak(), 2000u) << "the sentence never reached the microphone";
    // About 1.5 seconds into "please open the window and close the door":
    // the server dies after "window", before "door".
    std::this_thread::sleep_for(1400ms);
    restart_sound_server();

    // The failure goes out under the id of the start that opened the session. Once it is here, the
    // words must have been delivered, which is what the branches below check.
    const std::string failure = python.find(
        std::regex(R"(^\{"code":"session_failed","event":"error","id":"k","message":"audio capture failed: )"), 60s);
    ASSERT_FALSE(failure.empty()) << testing::PrintToString(python.lines());
    EXPECT_NE(m_folders->log().find("session stopped: audio capture failed: "), std::string::npos);
    std::string heard;
    if (mode == "capture") {
        // The client gets the words before the error that ended them.
        const std::vector<std::string> lines = python.lines();
        const auto error_at = std::ranges::find(lines, failure);
        const auto text_at = std::ranges::find_if(
            lines, [](const std::string& line) { return line.find(R"("event":"dictation","id":"k")") != line.npos; });
        ASSERT_NE(text_at, lines.end()) << testing::PrintToString(lines);
        EXPECT_LT(text_at, error_at);
        heard = ascii_lower(*text_at);
    } else {
        // The words were typed before the session reported its end.
        heard = ascii_lower(m_field->settled_text(500ms, 5s));
    }
    // "open" shows that words from before the cut survived; the absence of "door" shows that the
    // cut really fell within the sentence, without which the test would prove nothing.
    EXPECT_NE(heard.find("open"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("door"), std::string::npos) << "the sentence was not cut: " << heard;
}

// GoogleTest accepts only letters, digits and underscores in these names. A mode such as
// type-enter would need its hyphen replaced in the lambda.
INSTANTIATE_TEST_SUITE_P(Modes, PipeHostSoundLoss, testing::Values("type", "capture"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(PipeHostTest, AMemoOntoAFullDiskIsKeptInTheDataFolderAndTheErrorSaysWhere) {
    testing_support::SmallDisk disk(m_folder / "disk");
    ORLATO_REQUIRE_SMALL_DISK(disk);
    // Set before start_host(), which writes it into the settings. The folder is also created
    // before the disk is filled, while there is still room for it.
    m_memo_dir = disk.folder() / "memos";
    std::filesystem::create_directories(m_memo_dir);
    ASSERT_TRUE(disk.fill());
    start_host();
    Client& python = greeted();
    python.send(R"({"command":"start","mode":"memo","id":"m"})");
    ASSERT_TRUE(python.received(R"({"event":"state","id":"m","mode":"memo","state":"listening"})"));
    MicFeed feed(m_folder, tone(4.0));
    ASSERT_TRUE(feed.started()) << "pacat did not start";
    // The feed is not waited for; the tone is as long as this pause, so the stop comes at about
    // its end.
    std::this_thread::sleep_for(4s);
    python.send(R"({"command":"stop"})");

    // The message is the notice the user is shown.
    const std::string failure = python.find(
        std::regex(R"re(^\{"code":"session_failed","event":"error","id":"m","message":"voice memo failed: writing )re"
                   R"re([^"]+\.mp3: No space left on device\. The recording was kept in [^"]+\.wav\."\}$)re"),
        40s);
    ASSERT_FALSE(failure.empty()) << testing::PrintToString(python.lines());
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(failure, parts, std::regex(R"re(kept in ([^"]+\.wav)\.")re")));
    const std::filesystem::path kept = parts[1].str();
    EXPECT_EQ(kept.parent_path(), m_folders->settings / "Unsaved memos");
    EXPECT_TRUE(std::regex_match(kept.filename().string(),
                                 std::regex(R"(Voice memo \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.wav)")))
        << kept;
    auto samples = read_wav(kept);
    ASSERT_TRUE(samples) << samples.error().text;
    // 16,000 samples make one second, so the full tone would be 64,000 samples or 4 seconds. The
    // lower bound allows for a late start of the recording.
    const double seconds = static_cast<double>(samples->size()) / 16000;
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 4.5);
    // More than 8000 loud samples is over half a second of sound in total, which a silent file of
    // the right length would not have.
    const auto loud = std::ranges::count_if(*samples, [](std::int16_t sample) { return std::abs(sample) > 3000; });
    EXPECT_GT(loud, 8000) << "the tone is not in the kept recording";
    EXPECT_TRUE(std::filesystem::is_empty(m_memo_dir)) << "no partial MP3 is left";
    // A failed memo must not be reported as a finished one as well; this waits a full second for
    // such an event.
    EXPECT_TRUE(python.find(std::regex(R"("event":"memo")"), 1s).empty());
}

}  // namespace
}  // namespace orlato::desktop
