#pragma once
// Helpers of the typing and clipboard tests: the X display of
// scripts/desktop-env.sh, and the GTK text field (tests/programs/gtk_field)
// in a process of its own, driven over its standard input and output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "desktop_support.h"
#include "platform/desktop.h"

namespace orlato::desktop {

// Points DISPLAY at the test X server, whose name the ctest fixture writes to
// a file in its folder. False when there is no display. GTK is also told not
// to look for an accessibility bus, which the test session lacks.
inline bool use_test_display() {
#ifdef ORLATO_X_DISPLAY_FILE
    std::ifstream in(ORLATO_X_DISPLAY_FILE);
    std::string name;
    if (std::getline(in, name) && !name.empty()) setenv("DISPLAY", name.c_str(), 1);
#endif
    setenv("NO_AT_BRIDGE", "1", 1);
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

#define ORLATO_REQUIRE_X_DISPLAY()                                            \
    do {                                                                      \
        if (!::orlato::desktop::use_test_display())                           \
            GTEST_SKIP() << "no X display; run under scripts/desktop-env.sh"; \
    } while (false)

// The GTK field. It takes the keyboard focus when it starts; the tests wait
// k_focus_settle after every focus change before typing, since the field
// only takes keys once GTK has seen its FocusIn.
class GtkField {
public:
    static constexpr std::chrono::milliseconds k_focus_settle{300};

    GtkField() {
#ifdef ORLATO_GTK_FIELD
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        char* argv[] = {const_cast<char*>(ORLATO_GTK_FIELD), nullptr};
        if (posix_spawn(&m_pid, ORLATO_GTK_FIELD, &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        m_in = to_child[1];
        m_out = from_child[0];
        const std::optional<std::string> ready = read_line(std::chrono::seconds(10));
        if (ready && ready->rfind("ready ", 0) == 0) m_window = std::stoull(ready->substr(6));
        std::this_thread::sleep_for(k_focus_settle);
#endif
    }
    ~GtkField() {
        close_window();
    }
    GtkField(const GtkField&) = delete;
    GtkField& operator=(const GtkField&) = delete;

    // The field's top-level X window, or 0 when it did not start.
    WindowHandle window() const {
        return m_window;
    }

    std::string text() {
        const std::optional<std::string> line = command("text");
        return line && line->rfind("text ", 0) == 0 ? unescape(line->substr(5)) : "(no answer)";
    }
    // The text once it has not changed for `quiet`, waiting at most `limit`:
    // typing arrives a moment after a session has sent it.
    std::string settled_text(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
        std::string last = text();
        auto since = std::chrono::steady_clock::now();
        const auto deadline = since + limit;
        while (std::chrono::steady_clock::now() - since < quiet && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string now = text();
            if (now != last) {
                last = std::move(now);
                since = std::chrono::steady_clock::now();
            }
        }
        return last;
    }
    // Waits until the field holds the text (typed keys arrive a moment after
    // they were sent); the text it holds in the end.
    std::string wait_for_text(const std::string& expected,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string seen;
        eventually([&] { return (seen = text()) == expected; }, timeout);
        return seen;
    }
    void set_text(const std::string& text) {
        command("set " + escape(text));
    }
    void select_all() {
        command("select-all");
    }
    void focus() {
        command("focus");
        std::this_thread::sleep_for(k_focus_settle);
    }
    // Ends the program, which closes its window.
    void close_window() {
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
        m_in = m_out = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

private:
    static std::string escape(const std::string& text) {
        std::string out;
        for (const char c : text) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
        return out;
    }
    static std::string unescape(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
                out += text[i] == 'n' ? '\n' : text[i];
            } else {
                out += text[i];
            }
        }
        return out;
    }
    std::optional<std::string> command(const std::string& line) {
        if (m_in < 0) return std::nullopt;
        const std::string data = line + "\n";
        if (write(m_in, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return std::nullopt;
        return read_line(std::chrono::seconds(5));
    }
    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_out < 0) return std::nullopt;
            pollfd wait{m_out, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t got = read(m_out, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
    WindowHandle m_window = 0;
};

}  // namespace orlato::desktop
