#pragma once
// The clipboard of the desktop: what the program borrows for a copy or a
// paste and puts back afterwards, and what it hands to the user to keep (an
// action's copied output, a saved memo as a file). An implementation only
// carries out single operations; when to borrow, how long to wait and what to
// put back is decided by the typing and selection code.
//
// One implementation per system, and a fake for tests. Windows keeps the
// clipboard's data itself. X11 keeps none: the owner of the CLIPBOARD
// selection hands it to whoever asks, so the X11 implementation serves what
// it puts there from threads of its own: "orlato-clipboard" for text borrowed
// for a paste and for restored snapshots, and the process-wide
// "orlato-clipboard-kept" for what the user keeps, which outlives the object
// that put it there.
//
// An object is used from one thread at a time; different objects may be used
// from different threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orlato {

struct ClipboardEntry {
    std::uint32_t format = 0;  // Windows: the format number; X11: the target atom
    std::string bytes;
};

// Everything that was on the clipboard, kept so that it can be put back after
// the program borrowed the clipboard: the entries in the order the clipboard
// listed them. The snapshot owns its bytes; dropping it never touches the
// clipboard.
class ClipboardSnapshot {
public:
    static constexpr std::size_t k_size_limit = 64ull * 1024 * 1024;

    // Appends an entry; false (and the entry is not kept) once the total
    // would exceed the limit, which makes the whole snapshot fail.
    bool add(ClipboardEntry entry) {
        // Compared by subtraction, so a huge entry cannot wrap the sum around.
        if (entry.bytes.size() > k_size_limit - m_total) return false;
        m_total += entry.bytes.size();
        m_entries.push_back(std::move(entry));
        return true;
    }

    const std::vector<ClipboardEntry>& entries() const { return m_entries; }
    std::size_t total_size() const { return m_total; }

private:
    std::vector<ClipboardEntry> m_entries;
    std::size_t m_total = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Everything on the clipboard, or nothing when it cannot be put back
    // exactly: a format the system cannot hand over as bytes, data that
    // cannot be read, or more than ClipboardSnapshot::k_size_limit bytes.
    virtual std::optional<ClipboardSnapshot> take_snapshot() = 0;
    // Replaces the clipboard with the snapshot; an empty snapshot empties it.
    virtual bool restore_snapshot(const ClipboardSnapshot& snapshot) = 0;
    // Changes whenever anybody changes the clipboard (X11: whenever the
    // CLIPBOARD selection changes owner), our own puts included, at once.
    virtual std::uint64_t sequence() = 0;

    // Text borrowed for a paste: marked so that clipboard history and
    // monitors ignore it, since it is not the user's copy. Windows puts every
    // line break as CR LF. False on failure.
    virtual bool put_hidden_text(std::string_view utf8) = 0;
    // An ordinary copy the user means to keep (an action's output). Windows
    // keeps the text as it is; X11 turns CR LF into LF, the line break its
    // programs expect. Fails with the system's reason.
    virtual Status put_plain_text(std::string_view utf8) = 0;
    // A file, ready to be pasted into a chat or a folder (a saved memo); a
    // relative path is completed against the current folder. Windows: the
    // dropped-file list. X11: text/uri-list, x-special/gnome-copied-files and
    // the plain path. Fails with the system's reason.
    virtual Status put_file(const std::filesystem::path& file) = 0;

    // The clipboard's text as UTF-8; nothing when it holds no text.
    virtual std::optional<std::string> read_text() = 0;
    // The X11 PRIMARY selection (the text last selected); nothing elsewhere.
    virtual std::optional<std::string> read_primary_selection() = 0;
};

}  // namespace orlato
