// Measures how fast the word shaper gets through dictated text with the
// largest table the settings allow: 100 snippets, the spoken commands and
// 200 dictionary words with their sounds-like alternatives. The text is fed
// in pieces the size of a recognizer's final results, as a dictation would.
//
// Usage: orlato_bench_shaper [megabytes]   (default 1)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/words/phrase_table.h"
#include "core/words/shaper.h"

namespace {

using namespace orlato;

const char* const k_common_words[] = {
    "the",    "and",     "to",      "of",     "a",       "in",      "that",    "is",     "for",    "it",
    "with",   "as",      "was",     "on",     "be",      "at",      "by",      "this",   "have",   "from",
    "meeting", "project", "tomorrow", "please", "review", "update", "customer", "report", "budget", "team",
    "send",   "schedule", "thanks",  "call",   "office",  "summary", "version", "release", "notes",  "draft",
    "caf\u00E9", "na\u00EFve", "d\u2019accord", "stra\u00DFe", "\u00FCber",
};

const char* const k_name_parts[] = {"zor", "vex", "lim", "tra", "quo", "nix", "pel", "dra", "kas", "mur",
                                    "bel", "fon", "gri", "hal", "jun", "kel", "lor", "min", "nor", "pax"};

std::string name(std::mt19937& random, int parts) {
    std::string out;
    for (int i = 0; i < parts; ++i) out += k_name_parts[random() % std::size(k_name_parts)];
    return out;
}

Settings full_settings(std::mt19937& random) {
    Settings settings;
    settings.spoken_formatting = true;
    for (int i = 0; i < 100; ++i) {
        // Triggers begin with common words, so that many word starts have
        // candidates that must be followed to their end.
        settings.snippets.push_back(
            {std::string(i % 2 ? "my " : "the ") + name(random, 2) + " " + std::to_string(i),
             "Snippet text number " + std::to_string(i) + ",\nwith a second line."});
    }
    for (int i = 0; i < 200; ++i) {
        const std::string word = name(random, 3) + std::to_string(i);
        settings.words.push_back({word, name(random, 1) + " " + name(random, 2) + ", " + name(random, 2)});
    }
    return settings;
}

// Sentences of common words with dictionary words, snippet triggers and
// spoken commands mixed in, each sentence one final result.
std::vector<std::string> dictated_pieces(std::mt19937& random, const Settings& settings, std::size_t bytes) {
    std::vector<std::string> pieces;
    std::size_t total = 0;
    bool first = true;
    while (total < bytes) {
        std::string sentence = first ? "" : " ";
        first = false;
        const unsigned kind = random() % 20;
        if (kind == 0) {
            sentence += "New line.";
        } else if (kind == 1) {
            sentence += "All caps please review the draft.";
        } else {
            const int words = 6 + static_cast<int>(random() % 14);
            for (int w = 0; w < words; ++w) {
                if (w > 0) sentence += (random() % 12 == 0) ? ", " : " ";
                const unsigned pick = random() % 40;
                if (pick == 0) {
                    sentence += settings.snippets[random() % settings.snippets.size()].trigger;
                } else if (pick == 1) {
                    sentence += settings.words[random() % settings.words.size()].word;
                } else {
                    std::string word = k_common_words[random() % std::size(k_common_words)];
                    if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
                    sentence += word;
                }
            }
            sentence += (random() % 5 == 0) ? "?" : ".";
        }
        total += sentence.size();
        pieces.push_back(std::move(sentence));
    }
    return pieces;
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);

    std::mt19937 random(2024);
    const Settings settings = full_settings(random);
    const PhraseTable table = *build_phrase_tables(settings).full;
    const std::vector<std::string> pieces = dictated_pieces(random, settings, bytes);
    std::size_t input_bytes = 0;
    for (const std::string& piece : pieces) input_bytes += piece.size();

    double best_seconds = 1e9;
    std::size_t output_bytes = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        Shaper shaper(table);
        std::string output;
        output.reserve(input_bytes + input_bytes / 4);
        for (const std::string& piece : pieces) output += shaper.push(piece);
        output += shaper.finish();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best_seconds = std::min(best_seconds, elapsed.count());
        output_bytes = output.size();
    }

    const double mb = static_cast<double>(input_bytes) / (1024.0 * 1024.0);
    std::printf("shaper: %zu phrases, %zu pieces, %.2f MB in, %.2f MB out\n", table.size(), pieces.size(), mb,
                static_cast<double>(output_bytes) / (1024.0 * 1024.0));
    std::printf("shaper: best of 5 runs %.1f ms, %.1f MB/s\n", best_seconds * 1000.0, mb / best_seconds);
    return 0;
}
