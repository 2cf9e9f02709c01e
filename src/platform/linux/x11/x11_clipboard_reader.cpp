/*
 * Fetches selection data from other X clients through one unmapped window and one transfer
 * property. Snapshots and text reads both go through convert(), which asks for a target, waits for
 * the owner's notice and reads the property, passing on to read_incremental() when the owner
 * announces an INCR transfer. Since that property is shared, conversions must run one after
 * another. Each conversion first drains the event queue, which is also where owner changes are
 * counted, so a read can advance the sequence number as well.
 */
#include "platform/linux/x11/x11_clipboard_reader.h"
#include "platform/linux/x11/x11_headers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/unicode.h"

namespace orlato::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// A list of targets is a few hundred bytes; this only guards the memory.
constexpr std::size_t k_target_list_limit = 1024 * 1024;

}  // namespace

ClipboardReader::ClipboardReader(Display* display, const Atoms& atoms) : m_display(display), m_atoms(atoms) {
    // Never mapped: it receives the data we ask the owners for.
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask no PropertyNotify would arrive for the window, and read_incremental()
    // would time out waiting for its first piece.
    XSelectInput(m_display, m_window, PropertyChangeMask);
    int error_base = 0;
    if (XFixesQueryExtension(m_display, &m_xfixes_event_base, &error_base)) {
        int major = 5, minor = 0;
        // The extension must be told our version before any other request.
        if (XFixesQueryVersion(m_display, &major, &minor) && major >= 1) {
            m_has_xfixes = true;
            XFixesSelectSelectionInput(m_display, m_window, m_atoms.clipboard,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        }
    }
    XSync(m_display, False);
    // The baseline for counting without XFixes: an owner that was already there when the reader
    // began is not a change.
    m_last_owner = XGetSelectionOwner(m_display, m_atoms.clipboard);
}

// Only the window is destroyed; the connection stays open for whoever passed it in.
ClipboardReader::~ClipboardReader() {
    XDestroyWindow(m_display, m_window);
}

// The round trip of XSync brings in the events the server has already sent, so the count is
// current on return. Everything else in the queue is discarded, including late answers to
// conversions that were given up, so this must not run in the middle of a transfer.
void ClipboardReader::drain_events() {
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_has_xfixes && event.type == m_xfixes_event_base + XFixesSelectionNotify &&
            reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == m_atoms.clipboard)
            ++m_sequence;
    }
}

std::uint64_t ClipboardReader::clipboard_sequence() {
    drain_events();
    if (!m_has_xfixes) {
        // Without XFixes only a new owner window can be seen; a program that
        // takes the selection again with the same window goes unnoticed.
        const Window owner = XGetSelectionOwner(m_display, m_atoms.clipboard);
        // The comparison is with the previous call: going from A to B to C between two calls adds
        // one, and from A to B and back to A adds nothing.
        if (owner != m_last_owner) ++m_sequence;
        m_last_owner = owner;
    }
    return m_sequence;
}

// Refused means the owner answered without data, so another target may still work; Failed means a
// timeout or too much data, and callers give up on it.
ClipboardReader::Outcome ClipboardReader::convert(Atom selection, Atom target, std::size_t limit,
                                                  Property& out) {
    drain_events();
    // Removes what an abandoned conversion may have left, so that old data cannot be read as this
    // answer.
    XDeleteProperty(m_display, m_window, m_atoms.transfer);
    XConvertSelection(m_display, selection, target, m_atoms.transfer, m_window, CurrentTime);
    const Window window = m_window;
    XEvent event;
    if (!wait_for_event(
            m_display, Clock::now() + k_answer_timeout,
            [&](const XEvent& e) {
                // Matching the selection and target too keeps a late answer to a different request
                // from being taken for this one.
                return e.type == SelectionNotify && e.xselection.requestor == window &&
                       e.xselection.selection == selection && e.xselection.target == target;
            },
            event))
        return Outcome::Failed;
    if (event.xselection.property == None) return Outcome::Refused;
    // The property changes that led here are old news for what follows.
    XEvent old;
    // This has to come before the read. The read deletes the property, which lets an INCR owner
    // write its first piece; clearing the queue afterwards could throw away the notice of that
    // piece, while not clearing it would leave the notice of the INCR announcement to be mistaken
    // for one.
    while (XCheckTypedWindowEvent(m_display, m_window, PropertyNotify, &old)) {
    }
    switch (read_property(m_display, m_window, m_atoms.transfer, true, limit, out)) {
        case PropertyRead::Missing:
            return Outcome::Refused;
        case PropertyRead::TooLarge:
            return Outcome::Failed;
        case PropertyRead::Ok:
            break;
    }
    if (out.type != m_atoms.incr) return Outcome::Ok;
    return read_incremental(limit, out);
}

ClipboardReader::Outcome ClipboardReader::read_incremental(std::size_t limit, Property& out) {
    // Deleting the INCR property (done by the read) asked for the first
    // piece; each piece is read and deleted in turn, and an empty piece ends.
    std::string whole;
    const Window window = m_window;
    const Atom name = m_atoms.transfer;
    for (;;) {
        XEvent event;
        // The deadline starts anew for each piece, so a long transfer may take far longer than
        // k_answer_timeout in total as long as the owner keeps going.
        if (!wait_for_event(
                m_display, Clock::now() + k_answer_timeout,
                [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window &&
                           e.xproperty.atom == name && e.xproperty.state == PropertyNewValue;
                },
                event))
            return Outcome::Failed;
        Property piece;
        // The limit covers the whole value: with a limit of 1000 bytes and 600 collected, the next
        // piece may hold at most 400.
        const PropertyRead read = read_property(m_display, m_window, name, true, limit - whole.size(), piece);
        // A notice may outlive its property; with nothing to read, wait for the next one.
        if (read == PropertyRead::Missing) continue;
        if (read == PropertyRead::TooLarge) return Outcome::Failed;
        if (piece.bytes.empty()) {
            // Replaces the INCR type left in out by convert() with the type of the data itself.
            out.type = piece.type;
            out.format = piece.format;
            out.bytes = std::move(whole);
            return Outcome::Ok;
        }
        whole += piece.bytes;
    }
}

std::optional<ClipboardSnapshot> ClipboardReader::take_snapshot() {
    drain_events();
    const Window owner = XGetSelectionOwner(m_display, m_atoms.clipboard);
    // No owner is a valid, empty clipboard, unlike the nullopt of a failed reading.
    if (owner == None) return ClipboardSnapshot{};
    Property list;
    if (convert(m_atoms.clipboard, m_atoms.targets, k_target_list_limit, list) != Outcome::Ok ||
        list.format != 32)
        return std::nullopt;
    std::vector<Atom> targets;
    // Each atom takes four bytes in the list; an incomplete group at the end is ignored, so 14
    // bytes give three atoms.
    for (std::size_t offset = 0; offset + 4 <= list.bytes.size(); offset += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, list.bytes.data() + offset, 4);
        const Atom target = atom;
        const Atom skipped[] = {m_atoms.targets,         m_atoms.multiple,       m_atoms.timestamp,
                                m_atoms.save_targets,    m_atoms.delete_,        m_atoms.insert_selection,
                                m_atoms.insert_property, static_cast<Atom>(None)};
        if (std::find(std::begin(skipped), std::end(skipped), target) != std::end(skipped)) continue;
        // A target listed twice is fetched once, and the owner's order is kept.
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    }
    ClipboardSnapshot snapshot;
    for (const Atom target : targets) {
        Property value;
        // Each target may use only what the earlier ones left of the snapshot's size limit.
        switch (convert(m_atoms.clipboard, target, ClipboardSnapshot::k_size_limit - snapshot.total_size(),
                        value)) {
            case Outcome::Refused:
                continue;
            case Outcome::Failed:
                return std::nullopt;
            case Outcome::Ok:
                break;
        }
        // Kept outside the snapshot, for type_of(). Entries stay across snapshots, and a later
        // reading of the same target overwrites them.
        m_types[target] = {value.type, value.format};
        if (!snapshot.add({static_cast<std::uint32_t>(target), std::move(value.bytes)})) return std::nullopt;
    }
    // A new owner meanwhile would leave a mixture of two clipboards.
    if (XGetSelectionOwner(m_display, m_atoms.clipboard) != owner) return std::nullopt;
    return snapshot;
}

std::pair<Atom, int> ClipboardReader::type_of(Atom target) const {
    const auto found = m_types.find(target);
    if (found != m_types.end()) return found->second;
    return {target, 8};
}

std::optional<std::string> ClipboardReader::read_text(Atom selection) {
    drain_events();
    if (XGetSelectionOwner(m_display, selection) == None) return std::nullopt;
    Property value;
    std::string text;
    switch (convert(selection, m_atoms.utf8_string, ClipboardSnapshot::k_size_limit, value)) {
        case Outcome::Failed:
            return std::nullopt;
        case Outcome::Ok:
            text = std::move(value.bytes);
            break;
        case Outcome::Refused:
            // Only a refusal leads to the second request; after a timeout it would probably just
            // cost another wait.
            if (convert(selection, XA_STRING, ClipboardSnapshot::k_size_limit, value) != Outcome::Ok)
                return std::nullopt;
            // Latin-1 bytes equal their code points: 0xE9 becomes U+00E9, two bytes in UTF-8. The
            // cast keeps bytes from 0x80 up from turning negative where char is signed.
            for (const char c : value.bytes) append_utf8(text, static_cast<unsigned char>(c));
            break;
    }
    if (const std::size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
    if (!is_valid_utf8(text)) text = utf32_to_utf8(utf8_to_utf32(text));
    return text;
}

}  // namespace orlato::x11
