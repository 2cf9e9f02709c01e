// Measures the live typer on the fake desktop, so only the typer's own work
// is timed:
// 1. A revision of the last two words of a 200-character partial: the
//    keystrokes sent against the characters of the changed tail. Erasing and
//    retyping only the tail keeps corrections short.
// 2. Throughput: a dictation of many words arriving as growing partials with
//    a revision of the last word each time and a final text every sentence,
//    caught up without pacing after each partial.
//
// Usage: orlato_bench_live_typer [words]   (default 20000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/typing/live_typer.h"
#include "core/typing/typer.h"
#include "core/typing/typing_target.h"
#include "fakes/fake_desktop.h"

namespace {

using namespace orlato;

constexpr WindowHandle k_window = 1;

void prepare(FakeDesktop& desktop) {
    desktop.add_window(k_window, {k_no_window, 1, "Edit", "notepad.exe"});
    desktop.set_thread_focus(1, k_window);
    desktop.set_foreground(k_window);
}

void revision() {
    FakeDesktop desktop;
    prepare(desktop);
    Typer typer(desktop, capture_target(desktop));
    LiveTyper live(typer);
    std::string stem;
    while (stem.size() < 187) stem += "every word stays ";
    const std::string partial = stem + "grey sails";
    const std::string revised = stem + "great tales";
    live.set_partial(partial);
    if (!live.catch_up(std::nullopt)) return;
    const std::size_t before = desktop.keystrokes();
    live.set_partial(revised);
    if (!live.catch_up(std::nullopt)) return;
    const std::size_t sent = desktop.keystrokes() - before;
    const FakeEvent& last = desktop.events().back();
    std::printf("revision of the last two words of a %zu-character partial:\n", partial.size());
    std::printf("  changed tail: %zu characters erased, %zu typed\n", last.erase, last.items.size());
    std::printf("  keystrokes sent: %zu (retyping the whole partial would take %zu)\n", sent,
                2 * partial.size() + 2 * revised.size());
}

void throughput(std::size_t words) {
    const char* const vocabulary[] = {"meeting", "tomorrow", "project", "review", "budget",
                                      "schedule", "customer", "summary", "release", "draft"};
    FakeDesktop desktop;
    prepare(desktop);
    Typer typer(desktop, capture_target(desktop));
    LiveTyper live(typer);
    const auto started = std::chrono::steady_clock::now();
    std::string sentence;
    std::size_t catch_ups = 0;
    for (std::size_t i = 0; i < words; ++i) {
        const std::string word = vocabulary[(i * 7) % std::size(vocabulary)];
        // First a wrong guess at the new word, then the right one.
        live.set_partial(sentence + (sentence.empty() ? "" : " ") + word.substr(0, word.size() / 2) + "x");
        if (!live.catch_up(std::nullopt)) return;
        sentence += (sentence.empty() ? "" : " ") + word;
        live.set_partial(sentence);
        if (!live.catch_up(std::nullopt)) return;
        catch_ups += 2;
        if (i % 12 == 11) {
            live.commit_final(sentence + ". ", std::chrono::steady_clock::now());
            sentence.clear();
        }
    }
    live.commit_final(sentence, std::chrono::steady_clock::now());
    if (!live.close()) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("throughput over %zu words:\n", words);
    std::printf("  %zu catch-ups in %.3f s: %.0f catch-ups/s\n", catch_ups, seconds, catch_ups / seconds);
    std::printf("  %zu characters typed (retyped ones included), %zu keystrokes: %.0f characters/s\n", typer.characters_typed(),
                desktop.keystrokes(), typer.characters_typed() / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t words = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    revision();
    throughput(words);
    return 0;
}
