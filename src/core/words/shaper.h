#pragma once
// The incremental word shaper: recognized text goes in piece by piece as the
// speech provider delivers it, and the text to type comes out. Dictionary
// words get the user's spelling, snippet triggers become their texts, and the
// spoken commands of the table become line breaks or re-case the words that
// follow. Everything else passes through unchanged.
//
// Text that might still turn out to be part of a phrase (a word at the very
// end, the white space before it, a command that may still be followed by
// more words) is held back until a later push or finish decides it, so the
// result never depends on where the text was cut into pieces.
//
// One Shaper per stream of text, used by one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/words/phrase_table.h"

namespace orlato {

// What came last in the shaped text; commands and snippets behave differently
// at the start of a dictation and right after a word.
enum class ShapeState : std::uint8_t {
    Start = 0,        // nothing yet
    SentenceEnd = 1,  // ".", "!", "?", "…" or a line break
    Clause = 2,       // "(", ",", ":", ";", an en dash or an em dash
    Word = 3,
};

class Shaper {
public:
    // Keeps its own copy of what it needs from the table, so the table may be
    // replaced (after a settings change) while the shaper is still in use.
    explicit Shaper(const PhraseTable& table);

    // Appends the text to what is pending and returns the shaped text that is
    // certain so far. Invalid UTF-8 becomes U+FFFD; a multi-byte character cut
    // at the end of the piece waits for the rest of its bytes.
    std::string push(std::string_view text);
    // Shapes everything pending as if no more text will come, and returns it.
    // The shaper is then ready for a new stream, as if newly made.
    std::string finish();

    ShapeState state() const { return m_state; }
    // Set after a line-break command: the white space that follows is dropped.
    bool pending_trim() const { return m_pending_trim; }
    // The received text that is not shaped yet.
    std::string pending_text() const;

private:
    struct Entry {
        std::vector<std::u32string> tokens;
        std::vector<std::uint32_t> token_hashes;
        PhraseKind kind;
        std::u32string text;
        CaseStyle case_style;
    };
    // The outcome of looking for phrases at one word start.
    struct Decision {
        enum class Kind { Copy, Apply, NeedMore } kind = Kind::Copy;
        std::size_t end = 0;  // where shaping continues
        std::u32string output;
        ShapeState state_after = ShapeState::Word;
        bool is_break = false;
    };
    enum class Verdict { Accept, Reject, NeedMore };

    std::string push_whole_characters(std::string_view bytes);
    std::u32string shape(bool final);
    // A word of the text after a word start, as far as the phrases ask for them.
    struct UpcomingWord {
        std::size_t begin;
        std::size_t end;
        std::uint32_t hash;
    };
    enum class Found { Yes, No, NeedMore };

    Decision decide_at(std::u32string_view text, std::size_t start, bool final);
    Found upcoming_word(std::u32string_view text, std::size_t index, bool final);
    Verdict judge(const Entry& entry, std::u32string_view text, std::size_t end, bool final, Decision& out) const;
    Verdict judge_case(const Entry& entry, std::u32string_view text, std::size_t end, bool final,
                       Decision& out) const;

    std::vector<Entry> m_entries;
    // The entries ordered by a hash of their first token, and by table order
    // among equal hashes. Every word of the text is looked up here, so only
    // the few entries that can start with that word are compared; walking the
    // whole table at every word start was the slowest part of shaping.
    struct FirstToken {
        std::uint32_t hash;
        std::uint32_t index;
    };
    std::vector<FirstToken> m_first_tokens;
    // The words after the current word start, shared by all phrases compared there.
    std::vector<UpcomingWord> m_upcoming;
    bool m_upcoming_complete = false;
    std::u32string m_pending;
    // The first bytes of a multi-byte character whose remaining bytes have not arrived yet.
    std::string m_partial_utf8;
    ShapeState m_state = ShapeState::Start;
    bool m_pending_trim = false;
};

// A shaper at the start of a stream: state Start, nothing pending.
Shaper new_shaper(const PhraseTable& table);

}  // namespace orlato
