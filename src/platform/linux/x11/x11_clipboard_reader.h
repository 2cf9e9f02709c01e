#pragma once
// Reading the X11 selections: asking the owner of CLIPBOARD or PRIMARY for
// its targets and their data (whole, or piece by piece by the INCR
// protocol), and counting the changes of CLIPBOARD's owner with XFixes.
//
// Used by one thread at a time, with the Display connection it is given;
// the owner answers from its own connection, which may be our own clipboard
// server's.

#include "platform/linux/x11/x11_headers.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/clipboard.h"
#include "platform/linux/x11/x11_connection.h"

namespace orlato::x11 {

class ClipboardReader {
public:
    // How long an owner may take to answer a request, and to hand over the
    // next piece of a long value.
    static constexpr std::chrono::milliseconds k_answer_timeout{1000};

    ClipboardReader(Display* display, const Atoms& atoms);
    ~ClipboardReader();
    ClipboardReader(const ClipboardReader&) = delete;
    ClipboardReader& operator=(const ClipboardReader&) = delete;

    // Every target of CLIPBOARD with its data. An empty snapshot when nobody
    // owns CLIPBOARD; nothing when the owner does not list its targets, does
    // not answer in time, changes during the reading, or the data pass the
    // size limit. Targets that only cause actions (DELETE and the like) and
    // the ones every owner makes up itself (TARGETS, TIMESTAMP, MULTIPLE)
    // are not kept; a target the owner lists but refuses to convert is left
    // out, since no program could read it either.
    std::optional<ClipboardSnapshot> take_snapshot();
    // The type and format a target was delivered with in a snapshot, so that
    // restoring it serves it the same way; (target, 8) when never seen.
    std::pair<Atom, int> type_of(Atom target) const;

    // The text of a selection as UTF-8 (UTF8_STRING, else Latin-1 STRING), up
    // to the first NUL; nothing when there is no owner or no text.
    std::optional<std::string> read_text(Atom selection);

    // The number of owner changes of CLIPBOARD seen since this reader began.
    std::uint64_t clipboard_sequence();

private:
    enum class Outcome { Ok, Refused, Failed };
    // Asks the owner of the selection for one target, at most `limit` bytes.
    Outcome convert(Atom selection, Atom target, std::size_t limit, Property& out);
    Outcome read_incremental(std::size_t limit, Property& out);
    // Takes the events that arrived so far off the queue, counting the owner
    // changes among them.
    void drain_events();

    Display* m_display;
    Atoms m_atoms;
    Window m_window = None;
    bool m_has_xfixes = false;
    int m_xfixes_event_base = 0;
    std::uint64_t m_sequence = 0;
    Window m_last_owner = None;
    std::map<Atom, std::pair<Atom, int>> m_types;
};

}  // namespace orlato::x11
