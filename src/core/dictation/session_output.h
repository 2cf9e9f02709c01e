#pragma once
// The typing side of a dictation in modes 0 and 1: the provider's texts are
// shaped and typed while the user speaks. With a provider that gives partial
// text (and live typing on, outside a spreadsheet) the words are typed live
// and corrected; otherwise each final text is typed once it arrives.
//
// Whether the provider gives partial text is only known once it is built,
// which may still be going on when the dictation starts. Nothing can be typed
// before the provider's first text, so the choice is made then.
//
// One per dictation, on the session's thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/dictation/live_shaping.h"
#include "core/stt/speech.h"
#include "core/typing/live_typer.h"
#include "core/typing/typer.h"
#include "core/words/phrase_table.h"
#include "core/words/shaper.h"
#include "platform/desktop.h"

namespace orlato {

class DictationOutput {
public:
    struct Options {
        // Live typing is on and the window in front is not a spreadsheet.
        bool live_allowed = false;
        // Asked once, at the first text: whether the provider gives partials.
        std::function<bool()> provider_gives_partials;
        // The table that shapes the text; null passes it through.
        const PhraseTable* table = nullptr;
        // Watch for the user moving the caret while the text is typed (the
        // cleanup afterwards needs to know).
        bool watch_interference = false;
    };

    DictationOutput(Desktop& desktop, Typer& typer, Options options);

    // An event of the recognizer (partial or final).
    Status on_event(const TranscriptEvent& event);
    // The provider's newest partial text, asked for after each block.
    Status on_partial(std::string_view text);
    // After each block of audio: live typing catches up, paced.
    Status after_block();
    // After the recognizer has finished: what the shaper held back is typed
    // and live typing closes. Nothing is typed when cancelled.
    Status finish(bool cancelled);

    // Whether partial text can be wanted at all (so that the session asks
    // the recognizer for it).
    bool wants_partials() const { return m_options.live_allowed; }
    // The shaped final text this dictation put out.
    const std::string& text() const;
    // Whether the user moved the caret or the focus while the text was typed.
    bool interfered() const;

private:
    void decide();
    Status type_final(std::string_view shaped);

    Desktop& m_desktop;
    Typer& m_typer;
    Options m_options;
    bool m_decided = false;

    // Final-text typing.
    std::optional<Shaper> m_shaper;
    std::string m_typed;
    bool m_interfered = false;

    // Live typing.
    std::unique_ptr<LiveTyper> m_live;
    std::unique_ptr<LiveShaping> m_shaping;
};

}  // namespace orlato
