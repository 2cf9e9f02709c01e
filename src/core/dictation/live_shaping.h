#pragma once
// Word shaping for live typing. The provider's final texts go through one
// shaper, and only the shaped text that is certain is committed to the live
// typer; the guess on screen is the shaped form of what the shaper still
// holds back followed by the newest partial text. Shaping a copy of the
// shaper for each guess keeps the guess consistent with what the finals will
// turn into, so a spoken command or a dictionary word does not flicker
// between its spoken and its shaped form.
//
// One per live dictation, on the session's thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/typing/live_typer.h"
#include "core/words/phrase_table.h"
#include "core/words/shaper.h"

namespace orlato {

class LiveShaping {
public:
    // Without a table the texts pass through unchanged.
    LiveShaping(LiveTyper& live, const PhraseTable* table);

    // The provider's newest guess after the final text so far.
    void partial(std::string_view text);
    // A final text of the provider.
    void final_text(std::string_view text, LiveTyper::TimePoint now);
    // The end of the dictation: the last guess goes, and what the shaper held
    // back is committed. The caller then closes the live typer.
    void finish(LiveTyper::TimePoint now);

    // Every shaped text committed so far: what the dictation typed when
    // nothing interfered.
    const std::string& committed() const { return m_committed; }

private:
    std::string held_back_shaped() const;

    LiveTyper& m_live;
    std::optional<Shaper> m_shaper;
    std::string m_committed;
};

}  // namespace orlato
