#include "core/words/shaper.h"

#include <algorithm>
#include <utility>

#include "base/unicode.h"
#include "core/words/case_style.h"

namespace orlato {
namespace {

// The base functions with the ASCII case inline: they run for every
// character shaped, and nearly all dictated characters are ASCII.
inline bool is_word_character(char32_t c) {
    if (c < 0x80) return (c - U'0') < 10u || ((c | 0x20u) - U'a') < 26u;
    return is_alphanumeric(c);
}

inline bool is_space(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
    return is_white_space(c);
}

inline char32_t lowered(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return to_lower(c);
}

void append_as_utf8(std::string& out, std::u32string_view text) {
    out.reserve(out.size() + text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            append_utf8(out, c);
        }
    }
}

bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

// What may stand between the spoken words of one phrase: "my-address" and
// "my address" are both the snippet "my address".
bool is_word_separator(char32_t c) {
    return c == U' ' || c == U'\'' || c == U'\u2019' || c == U'-' || c == U'_' || c == U'\u00A0';
}

// The marks a provider may put after a command said on its own, and the marks
// that end the words a case command covers.
bool is_sentence_mark(char32_t c) {
    return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?';
}

// The white space a line break takes back from the end of the output; line
// feeds typed before stay.
bool is_trimmed_before_break(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u00A0'; }

ShapeState state_after_mark(char32_t c, ShapeState current) {
    switch (c) {
    case U'(': case U',': case U':': case U';': case U'\u2013': case U'\u2014':
        return ShapeState::Clause;
    case U'!': case U'.': case U'?': case U'\u2026':
        return ShapeState::SentenceEnd;
    default:
        return current;
    }
}

bool only_white_space(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return is_space(c); });
}

std::size_t alphanumeric_run_end(std::u32string_view text, std::size_t at) {
    while (at < text.size() && is_word_character(text[at])) ++at;
    return at;
}

// FNV-1a over the code points of a word, lower-cased.
std::uint32_t hash_lowered(std::u32string_view word) {
    std::uint32_t hash = 2166136261u;
    for (char32_t c : word) {
        hash ^= static_cast<std::uint32_t>(lowered(c));
        hash *= 16777619u;
    }
    return hash;
}

// True when the text, lower-cased, is exactly the token.
bool equals_lowered(std::u32string_view text, std::u32string_view token) {
    if (text.size() != token.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lowered(text[i]) != token[i]) return false;
    }
    return true;
}

// How many bytes at the end of the text are the beginning of a multi-byte
// character whose remaining bytes are still to come. Those wait for the next
// piece, so that a character cut between two pieces is not turned into two
// replacement characters.
std::size_t incomplete_tail_length(std::string_view bytes) {
    const std::size_t size = bytes.size();
    const std::size_t lowest = size >= 3 ? size - 3 : 0;
    for (std::size_t i = size; i > lowest; --i) {
        const auto byte = static_cast<unsigned char>(bytes[i - 1]);
        if ((byte & 0xC0u) == 0x80u) continue;  // a continuation byte: look further back
        if (byte < 0xC2u || byte > 0xF4u) return 0;
        const std::size_t needed = byte >= 0xF0u ? 4 : byte >= 0xE0u ? 3 : 2;
        const std::size_t have = size - (i - 1);
        return have < needed ? have : 0;
    }
    return 0;
}

}  // namespace

Shaper::Shaper(const PhraseTable& table) {
    m_entries.reserve(table.size());
    m_first_tokens.reserve(table.size());
    for (const Phrase& phrase : table) {
        if (phrase.tokens.empty()) continue;
        Entry entry{{}, {}, phrase.kind, utf8_to_utf32(phrase.text), phrase.case_style};
        for (const std::string& token : phrase.tokens) {
            entry.tokens.push_back(utf8_to_utf32(token));
            entry.token_hashes.push_back(hash_lowered(entry.tokens.back()));
        }
        m_first_tokens.push_back({hash_lowered(entry.tokens.front()), static_cast<std::uint32_t>(m_entries.size())});
        m_entries.push_back(std::move(entry));
    }
    std::sort(m_first_tokens.begin(), m_first_tokens.end(), [](const FirstToken& a, const FirstToken& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
}

Shaper new_shaper(const PhraseTable& table) { return Shaper(table); }

std::string Shaper::push(std::string_view text) {
    if (!m_partial_utf8.empty()) {
        std::string bytes = std::move(m_partial_utf8);
        m_partial_utf8.clear();
        bytes.append(text);
        return push_whole_characters(bytes);
    }
    return push_whole_characters(text);
}

std::string Shaper::push_whole_characters(std::string_view bytes) {
    const std::size_t tail = incomplete_tail_length(bytes);
    m_partial_utf8.assign(bytes.substr(bytes.size() - tail));
    m_pending += utf8_to_utf32(bytes.substr(0, bytes.size() - tail));
    std::string out;
    append_as_utf8(out, shape(false));
    return out;
}

std::string Shaper::finish() {
    m_pending += utf8_to_utf32(m_partial_utf8);
    m_partial_utf8.clear();
    std::string out;
    append_as_utf8(out, shape(true));
    m_pending.clear();
    m_state = ShapeState::Start;
    m_pending_trim = false;
    return out;
}

std::string Shaper::pending_text() const { return utf32_to_utf8(m_pending) + m_partial_utf8; }

std::u32string Shaper::shape(bool final) {
    const std::u32string_view text = m_pending;
    const std::size_t n = text.size();
    std::u32string out;
    out.reserve(n);

    // The last white space run: a word after it that needs more text takes it
    // back, so that it is shaped again together with that word.
    struct Run {
        std::size_t begin = 0;
        std::size_t end = std::u32string_view::npos;
        std::size_t out_begin = 0;
        ShapeState state_before = ShapeState::Start;
    } run;

    std::size_t pos = 0;
    while (pos < n) {
        const char32_t c = text[pos];
        if (is_space(c)) {
            std::size_t end = pos;
            bool has_line_break = false;
            while (end < n && is_space(text[end])) has_line_break |= is_line_break(text[end++]);
            if (end == n && !final) break;
            run = Run{pos, end, out.size(), m_state};
            if (!m_pending_trim) out.append(text.substr(pos, end - pos));
            if (has_line_break) m_state = ShapeState::SentenceEnd;
            pos = end;
            continue;
        }
        if (!is_word_character(c)) {
            out.push_back(c);
            m_pending_trim = false;
            m_state = state_after_mark(c, m_state);
            ++pos;
            continue;
        }

        Decision decision = decide_at(text, pos, final);
        if (decision.kind == Decision::Kind::NeedMore) {
            if (run.end == pos) {
                out.resize(run.out_begin);
                m_state = run.state_before;
                pos = run.begin;
            }
            break;
        }
        if (decision.kind == Decision::Kind::Copy) {
            out.append(text.substr(pos, decision.end - pos));
        } else {
            if (decision.is_break) {
                while (!out.empty() && is_trimmed_before_break(out.back())) out.pop_back();
            }
            out += decision.output;
        }
        // Only a line break drops the white space after it; any word typed
        // ends that, or "New line. Hello world" would lose the space between
        // "Hello" and "world".
        m_pending_trim = decision.is_break;
        m_state = decision.state_after;
        pos = decision.end;
    }
    m_pending.erase(0, pos);
    return out;
}

Shaper::Found Shaper::upcoming_word(std::u32string_view text, std::size_t index, bool final) {
    const std::size_t n = text.size();
    while (m_upcoming.size() <= index) {
        if (m_upcoming_complete) return Found::No;
        const std::size_t at = m_upcoming.back().end;
        std::size_t next = at;
        while (next < n && is_word_separator(text[next])) ++next;
        // The separators may go on, and the next word follow, in the next piece.
        if (next == n && !final) return Found::NeedMore;
        if (next == at || next == n || !is_word_character(text[next])) {
            m_upcoming_complete = true;
            return Found::No;
        }
        const std::size_t next_end = alphanumeric_run_end(text, next);
        if (next_end == n && !final) return Found::NeedMore;
        m_upcoming.push_back({next, next_end, hash_lowered(text.substr(next, next_end - next))});
    }
    return Found::Yes;
}

Shaper::Decision Shaper::decide_at(std::u32string_view text, std::size_t start, bool final) {
    const std::size_t n = text.size();
    Decision decision;
    const std::size_t word_end = alphanumeric_run_end(text, start);
    // The word may go on in the next piece.
    if (word_end == n && !final) {
        decision.kind = Decision::Kind::NeedMore;
        return decision;
    }

    const std::u32string_view word = text.substr(start, word_end - start);
    const std::uint32_t hash = hash_lowered(word);
    const auto [first, last] = std::equal_range(
        m_first_tokens.begin(), m_first_tokens.end(), FirstToken{hash, 0},
        [](const FirstToken& a, const FirstToken& b) { return a.hash < b.hash; });
    m_upcoming.clear();
    m_upcoming.push_back({start, word_end, hash});
    m_upcoming_complete = false;

    struct Candidate {
        std::size_t end;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    const bool after_word = m_state == ShapeState::Word;
    for (auto it = first; it != last; ++it) {
        const std::size_t i = it->index;
        const Entry& entry = m_entries[i];
        // Commands are heard only at the start, after a pause or after
        // punctuation, never in the middle of a sentence.
        if (after_word && (entry.kind == PhraseKind::Break || entry.kind == PhraseKind::Case)) continue;
        if (!equals_lowered(word, entry.tokens.front())) continue;

        bool matched = true;
        for (std::size_t t = 1; t < entry.tokens.size() && matched; ++t) {
            const Found found = upcoming_word(text, t, final);
            if (found == Found::NeedMore) {
                decision.kind = Decision::Kind::NeedMore;
                return decision;
            }
            const UpcomingWord* next = found == Found::Yes ? &m_upcoming[t] : nullptr;
            matched = next && next->hash == entry.token_hashes[t] &&
                      equals_lowered(text.substr(next->begin, next->end - next->begin), entry.tokens[t]);
        }
        if (matched) candidates.push_back({m_upcoming[entry.tokens.size() - 1].end, i});
    }

    decision.kind = Decision::Kind::Copy;
    decision.end = word_end;
    decision.state_after = ShapeState::Word;
    if (candidates.empty()) return decision;

    // Longest match first; among equally long ones the table order decides.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.end > b.end; });
    for (const Candidate& candidate : candidates) {
        Decision applied;
        const Verdict verdict = judge(m_entries[candidate.index], text, candidate.end, final, applied);
        if (verdict == Verdict::Accept) {
            applied.kind = Decision::Kind::Apply;
            return applied;
        }
        if (verdict == Verdict::NeedMore) {
            decision.kind = Decision::Kind::NeedMore;
            return decision;
        }
    }
    return decision;
}

Shaper::Verdict Shaper::judge(const Entry& entry, std::u32string_view text, std::size_t end, bool final,
                              Decision& out) const {
    const std::size_t n = text.size();
    switch (entry.kind) {
    case PhraseKind::Word:
        out.output = entry.text;
        out.end = end;
        out.state_after = ShapeState::Word;
        return Verdict::Accept;

    case PhraseKind::Snippet:
        out.output = entry.text;
        out.end = end;
        out.state_after = ShapeState::Word;
        // A snippet that is the whole dictation comes back from the provider
        // as a sentence, "My email."; that period is not part of the snippet.
        if (m_state == ShapeState::Start && end < n && text[end] == U'.' && only_white_space(text.substr(end + 1))) {
            if (!final) return Verdict::NeedMore;
            out.end = n;
            out.state_after = ShapeState::SentenceEnd;
        }
        return Verdict::Accept;

    case PhraseKind::Break: {
        // The command has to be said on its own, as one piece between pauses:
        // nothing after it, or the one sentence mark the provider added and
        // then white space, where the next piece begins ("First point. New
        // line. Second point"). Only the character after the mark is looked
        // at, so the decision is the same wherever the pieces were cut; a
        // mark at the end of a piece waits for the next one.
        std::size_t after = end;
        if (after < n) {
            if (!is_sentence_mark(text[after])) return Verdict::Reject;
            ++after;
        }
        if (after == n) {
            if (!final) return Verdict::NeedMore;
        } else if (!is_space(text[after])) {
            return Verdict::Reject;
        }
        out.output = entry.text;
        out.end = after;
        out.state_after = ShapeState::SentenceEnd;
        out.is_break = true;
        return Verdict::Accept;
    }

    case PhraseKind::Case:
        return judge_case(entry, text, end, final, out);
    }
    return Verdict::Reject;
}

Shaper::Verdict Shaper::judge_case(const Entry& entry, std::u32string_view text, std::size_t end, bool final,
                                   Decision& out) const {
    const std::size_t n = text.size();
    std::size_t at = end;
    if (at < n && (text[at] == U',' || text[at] == U':')) ++at;
    // At least one white space character, then the words the command covers.
    if (at == n) return final ? Verdict::Reject : Verdict::NeedMore;
    if (!is_space(text[at])) return Verdict::Reject;
    std::size_t scope_begin = at;
    while (scope_begin < n && is_space(text[scope_begin]) && text[scope_begin] != U'\n') ++scope_begin;
    if (scope_begin == n) return final ? Verdict::Reject : Verdict::NeedMore;

    // The covered words run up to a sentence mark that is not inside a word
    // ("user.name" stays whole), a line feed, or the end of the text.
    std::size_t scope_end = scope_begin;
    while (true) {
        if (scope_end == n) {
            if (!final) return Verdict::NeedMore;
            break;
        }
        const char32_t c = text[scope_end];
        if (c == U'\n') break;
        if (is_sentence_mark(c)) {
            if (scope_end + 1 == n) {
                if (!final) return Verdict::NeedMore;
                break;
            }
            if (!is_word_character(text[scope_end + 1])) break;
        }
        ++scope_end;
    }
    const std::u32string_view scope = text.substr(scope_begin, scope_end - scope_begin);
    if (std::none_of(scope.begin(), scope.end(), [](char32_t c) { return is_word_character(c); })) {
        return Verdict::Reject;
    }

    out.output = apply_case_style(entry.case_style, scope);
    out.end = scope_end;
    out.state_after = ShapeState::Word;
    // As for a snippet: a command that opens the dictation and covers all of
    // it loses the period the provider put at the end.
    if (m_state == ShapeState::Start && scope_end < n && text[scope_end] == U'.' &&
        only_white_space(text.substr(scope_end + 1))) {
        if (!final) return Verdict::NeedMore;
        out.end = scope_end + 1;
        out.state_after = ShapeState::SentenceEnd;
    }
    return Verdict::Accept;
}

}  // namespace orlato
