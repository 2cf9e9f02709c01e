// Typing 1,000 characters into a GTK text field on X11: our adapter (XTEST,
// spare key codes for characters not on the keyboard map) against
// `xdotool type --delay 0`, for ASCII and for mixed Unicode text. Each run
// starts with an empty field and ends when the field holds the whole text,
// or when it has stopped changing for a second (then the result is reported
// as not exact).
//
// Run by hand against an X server of its own, from the repository:
//   cmake --build build/linux --target orlato_bench_typing_x11
//   bash -c 'source scripts/desktop-env.sh && desktop_env_start /tmp/orlato-bench-x &&
//            build/linux/bench/orlato_bench_typing_x11; desktop_env_stop /tmp/orlato-bench-x'
// (desktop_env_start starts Xvfb and exports DISPLAY; any X display will do,
// but the benchmark types into whatever has the focus if the field loses it.)
//
// Our lines also say what the batch asked of the X server: the requests that
// waited for its answer (round trips, the pings among them), the pings of the
// field (each waits until the field has read every key sent before it), and
// the changes of the keyboard map. The time is bounded below by the field
// reading and inserting every key; each ping adds a wait on top.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/typing/key_items.h"
#include "desktop/typing_support.h"
#include "platform/desktop.h"
// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include "platform/linux/x11/x11_keyboard.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;

std::string ascii_text() {
    const std::string words = "The quick brown fox jumps over the lazy dog, 0123456789 times! ";
    std::string text;
    while (text.size() < 1000) text += words;
    text.resize(1000);
    return text;
}

std::string unicode_text() {
    // Latin with accents, punctuation outside ASCII, CJK, Hangul, emoji:
    // many more distinct characters than there are spare key codes.
    const std::vector<std::string> pieces = {"Grüße ",   "naïve ",   "café ",   "– ",
                                             "中文输入", "日本語の", "한국어 ", "😀👍 ",
                                             "Ωμέγα ",   "Привет ",  "¿qué? ",  "東西南北 "};
    std::string text;
    std::size_t characters = 0;
    for (std::size_t i = 0; characters < 1000; ++i) {
        const std::string& piece = pieces[i % pieces.size()];
        for (std::size_t at = 0; at < piece.size() && characters < 1000;) {
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(piece[at]);
            if (lead >= 0xF0)
                length = 4;
            else if (lead >= 0xE0)
                length = 3;
            else if (lead >= 0xC0)
                length = 2;
            text += piece.substr(at, length);
            at += length;
            ++characters;
        }
    }
    return text;
}

bool run_xdotool(const std::string& text) {
    std::vector<std::string> arguments = {"xdotool", "type", "--delay", "0", "--", text};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Outcome {
    double milliseconds = 0;
    bool exact = false;
};

// Waits until the field holds the text, or has not changed for a second.
Outcome finish(desktop::GtkField& field, const std::string& text, Clock::time_point start) {
    std::string last;
    auto changed = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string now_text = field.text();
        const auto now = Clock::now();
        if (now_text == text) return {std::chrono::duration<double, std::milli>(now - start).count(), true};
        if (now_text != last) {
            last = now_text;
            changed = now;
        } else if (now - changed > std::chrono::seconds(1)) {
            std::size_t same = 0;
            while (same < text.size() && same < last.size() && text[same] == last[same]) ++same;
            std::fprintf(stderr, "  first difference at byte %zu: wanted \"%s\", got \"%s\"\n", same,
                         text.substr(same, 24).c_str(), last.substr(same, 24).c_str());
            return {std::chrono::duration<double, std::milli>(changed - start).count(), false};
        }
    }
}

void report(const char* name, const char* tool, const Outcome& outcome, const std::string& extra = "") {
    std::printf("%-8s %-8s %9.1f ms  %-9s %s\n", name, tool, outcome.milliseconds,
                outcome.exact ? "exact" : "NOT exact", extra.c_str());
}

std::string counts_since(const x11::TypingCounts& before) {
    const x11::TypingCounts now = x11::typing_counts();
    return std::to_string(now.round_trips - before.round_trips) + " round trips, " +
           std::to_string(now.pings - before.pings) + " pings, " + std::to_string(now.remaps - before.remaps) +
           " map changes";
}

}  // namespace

int main() {
    if (!desktop::use_test_display()) {
        std::fprintf(stderr, "no X display: set DISPLAY (see the top of this file)\n");
        return 1;
    }
    Result<std::unique_ptr<Desktop>> opened = x11_desktop_session().open_desktop();
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text.c_str());
        return 1;
    }
    Desktop& desktop = **opened;
    desktop::GtkField field;
    if (field.window() == 0) {
        std::fprintf(stderr, "the GTK field did not start\n");
        return 1;
    }
    const struct {
        const char* name;
        std::string text;
    } texts[] = {{"ascii", ascii_text()}, {"unicode", unicode_text()}};
    for (const auto& [name, text] : texts) {
        field.set_text("");
        field.focus();
        const x11::TypingCounts counts = x11::typing_counts();
        auto start = Clock::now();
        const InputResult typed = desktop.send_input(typing_batch(desktop, 0, text, LineBreaks::Enter));
        if (!typed) std::fprintf(stderr, "typing failed: %s\n", input_failure_text(typed.error()).c_str());
        const std::string asked = counts_since(counts);
        report(name, "orlato", finish(field, text, start), asked);

        field.set_text("");
        field.focus();
        start = Clock::now();
        if (!run_xdotool(text)) std::fprintf(stderr, "xdotool failed\n");
        report(name, "xdotool", finish(field, text, start));
    }
    return 0;
}
