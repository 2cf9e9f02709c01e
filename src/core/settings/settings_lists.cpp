// The rules of the dictionary and the snippet list, shared by the file reader
// and the settings window so that both keep the lists in the same shape.

#include "base/unicode.h"
#include "core/settings/settings.h"

namespace orlato {
namespace {

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// A word, sounds-like or trigger goes on one line of the file between bars,
// so bars and control characters become spaces; then every run of white space
// becomes one space and the ends are trimmed.
std::string clean_field(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char32_t c : utf8_to_utf32(text)) {
        if (c == U'|' || is_control(c) || is_white_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        append_utf8(out, c);
    }
    return out;
}

// Line feeds are the only control characters a snippet's text keeps; a
// carriage return before a line feed goes with the rest.
//
// The control characters are removed before the ends are trimmed (not after),
// so that a space uncovered by the removal cannot remain at an end: the reader
// trims the text, and the snippet would otherwise change on its next load.
std::string clean_snippet_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : utf8_to_utf32(text)) {
        if (c != U'\n' && is_control(c)) continue;
        append_utf8(out, c);
    }
    return std::string(trim_unicode(out));
}

}  // namespace

ListOutcome add_word(std::vector<DictionaryWord>& list, std::string_view word, std::string_view sounds_like) {
    DictionaryWord entry{clean_field(word), clean_field(sounds_like)};
    if (entry.word.empty() || count_characters(entry.word) > k_max_word_characters ||
        count_characters(entry.sounds_like) > k_max_sounds_like_characters)
        return ListOutcome::RefusedEmptyOrTooLong;

    const std::string key = to_lower(entry.word);
    for (auto& existing : list) {
        if (to_lower(existing.word) == key) {
            existing = std::move(entry);
            return ListOutcome::Replaced;
        }
    }
    if (list.size() >= k_max_words) return ListOutcome::RefusedFull;
    list.push_back(std::move(entry));
    return ListOutcome::Added;
}

ListOutcome add_snippet(std::vector<Snippet>& list, std::string_view trigger, std::string_view text) {
    Snippet entry{clean_field(trigger), clean_snippet_text(text)};
    // A trigger without a letter or digit could never be matched in speech;
    // it counts as empty.
    const std::vector<std::string> words = split_words(entry.trigger);
    if (entry.trigger.empty() || entry.text.empty() || words.empty() ||
        count_characters(entry.trigger) > k_max_trigger_characters ||
        count_characters(entry.text) > k_max_snippet_text_characters)
        return ListOutcome::RefusedEmptyOrTooLong;

    for (auto& existing : list) {
        if (split_words(existing.trigger) == words) {
            existing = std::move(entry);
            return ListOutcome::Replaced;
        }
    }
    if (list.size() >= k_max_snippets) return ListOutcome::RefusedFull;
    list.push_back(std::move(entry));
    return ListOutcome::Added;
}

}  // namespace orlato
