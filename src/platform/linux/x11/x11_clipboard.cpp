// The X11 clipboard. The CLIPBOARD selection holds no data of its own: the
// owner hands its data to whoever asks, for as long as it owns it, so every
// put here is a set of targets that one of our serving threads answers for.

#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_desktop_session.h"

#include <mutex>
#include <string>
#include <system_error>

#include "base/unicode.h"

namespace orlato {
namespace {

// The atoms the lasting owner's entries may use: the common ones and those
// of copied files.
struct LastingAtoms {
    x11::Atoms common;
    Atom uri_list = None;            // text/uri-list
    Atom gnome_copied_files = None;  // x-special/gnome-copied-files
    Atom text_plain = None;          // text/plain
};

struct LastingClipboard {
    std::mutex mutex;
    std::unique_ptr<x11::ClipboardServer> server;
    LastingAtoms atoms;
};

Result<LastingAtoms> intern_lasting_atoms() {
    Result<Display*> display = x11::open_display();
    if (!display) return std::unexpected(display.error());
    LastingAtoms atoms;
    const char* names[] = {"text/uri-list", "x-special/gnome-copied-files", "text/plain"};
    Atom values[3] = {None, None, None};
    XInternAtoms(*display, const_cast<char**>(names), 3, False, values);
    atoms.uri_list = values[0];
    atoms.gnome_copied_files = values[1];
    atoms.text_plain = values[2];
    atoms.common = x11::Atoms::intern(*display);
    x11::close_display(*display);
    return atoms;
}

// Serves the targets made from the atoms from the process's lasting owner.
// False when the X server gave the clipboard to another program instead; an
// error when there is no display (the start is tried again on the next
// call). Any thread.
template <class MakeTargets>
Result<bool> serve_lasting(const MakeTargets& make_targets) {
    static LastingClipboard clipboard;
    std::lock_guard lock(clipboard.mutex);
    if (!clipboard.server) {
        // The server's connection must exist before the atoms are interned on
        // a second one: an X server without clients resets and forgets its
        // atoms, which Xvfb did when the interning connection closed first,
        // and the targets then had the numbers of other names.
        Result<std::unique_ptr<x11::ClipboardServer>> server =
            x11::ClipboardServer::start("orlato-clipboard-kept");
        if (!server) return std::unexpected(server.error());
        Result<LastingAtoms> atoms = intern_lasting_atoms();
        if (!atoms) return std::unexpected(atoms.error());
        clipboard.atoms = *atoms;
        clipboard.server = std::move(*server);
    }
    return clipboard.server->serve(make_targets(clipboard.atoms));
}

// Text for programs that ask for ISO Latin-1 (the STRING target); characters
// outside it become '?', as the ICCCM leaves no other choice.
std::string latin1_of(std::string_view utf8) {
    std::string out;
    for (const char32_t c : utf8_to_utf32(utf8)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

// The targets under which X11 programs ask for text; TEXT is answered with
// UTF-8, which every program that asks for it today reads.
std::vector<x11::ServedTarget> text_targets(const x11::Atoms& atoms, std::string_view utf8) {
    auto text = std::make_shared<const std::string>(utf8);
    return {{atoms.utf8_string, atoms.utf8_string, 8, text},
            {atoms.text_plain_utf8, atoms.text_plain_utf8, 8, text},
            {XA_STRING, XA_STRING, 8, std::make_shared<const std::string>(latin1_of(utf8))},
            {atoms.text, atoms.utf8_string, 8, text}};
}

// A URI's path: unreserved characters and the separators stay, every other
// byte (spaces, non-ASCII UTF-8, "%", "#", "?") becomes %XX, so that the URI
// names exactly this file whatever its name holds.
std::string percent_encoded(const std::string& path) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += k_hex[byte >> 4];
            encoded += k_hex[byte & 0x0F];
        }
    }
    return encoded;
}

// File managers and chat programs take a copied file as a text/uri-list (the
// freedesktop.org form) or as x-special/gnome-copied-files (GNOME's and its
// relatives' form, which also says whether the file was copied or cut);
// programs that only paste text get the plain path.
std::vector<x11::ServedTarget> file_targets(const std::string& path, const LastingAtoms& atoms) {
    const std::string uri = "file://" + percent_encoded(path);
    auto uri_list = std::make_shared<const std::string>(uri + "\r\n");
    auto gnome = std::make_shared<const std::string>("copy\n" + uri);
    auto text = std::make_shared<const std::string>(path);
    return {{atoms.uri_list, atoms.uri_list, 8, uri_list},
            {atoms.gnome_copied_files, atoms.gnome_copied_files, 8, gnome},
            {atoms.common.utf8_string, atoms.common.utf8_string, 8, text},
            {atoms.common.text_plain_utf8, atoms.common.text_plain_utf8, 8, text},
            {atoms.text_plain, atoms.text_plain, 8, text}};
}

}  // namespace

X11Clipboard::X11Clipboard(Display* display, const x11::Atoms& atoms, Connection connection)
    : m_display(display),
      m_atoms(atoms),
      m_connection(connection),
      m_reader(std::make_unique<x11::ClipboardReader>(display, m_atoms)) {}

X11Clipboard::~X11Clipboard() {
    m_server.reset();
    m_reader.reset();
    if (m_connection == Connection::Owned) x11::close_display(m_display);
}

std::optional<ClipboardSnapshot> X11Clipboard::take_snapshot() { return m_reader->take_snapshot(); }

bool X11Clipboard::restore_snapshot(const ClipboardSnapshot& snapshot) {
    std::vector<x11::ServedTarget> targets;
    for (const ClipboardEntry& entry : snapshot.entries()) {
        const auto [type, format] = m_reader->type_of(entry.format);
        targets.push_back({entry.format, type, format, std::make_shared<const std::string>(entry.bytes)});
    }
    return serve(std::move(targets));
}

std::uint64_t X11Clipboard::sequence() { return m_reader->clipboard_sequence(); }

bool X11Clipboard::put_hidden_text(std::string_view utf8) {
    std::vector<x11::ServedTarget> targets = text_targets(m_atoms, utf8);
    // Clipboard managers that honour this hint (KDE's and those that follow
    // it) keep the text out of their history, as the Windows exclusion
    // format does.
    targets.push_back({m_atoms.password_hint, m_atoms.password_hint, 8, std::make_shared<const std::string>("secret")});
    return serve(std::move(targets));
}

Status X11Clipboard::put_plain_text(std::string_view utf8) {
    // X11 programs take LF as the line break; a CR LF would paste as a
    // stray carriage return into terminals and editors.
    std::string lines;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) lines.push_back(utf8[i]);
    Result<bool> served =
        serve_lasting([&](const LastingAtoms& lasting) { return text_targets(lasting.common, lines); });
    if (!served) return std::unexpected(served.error());
    if (!*served) return fail("another program kept the clipboard");
    return {};
}

Status X11Clipboard::put_file(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path full = file.is_absolute() ? file : std::filesystem::absolute(file, error);
    if (error) full = file;
    Result<bool> served =
        serve_lasting([&](const LastingAtoms& atoms) { return file_targets(full.native(), atoms); });
    if (!served) return std::unexpected(served.error());
    if (!*served) return fail("taking the clipboard: the X server kept it with another program");
    return {};
}

std::optional<std::string> X11Clipboard::read_text() { return m_reader->read_text(m_atoms.clipboard); }

std::optional<std::string> X11Clipboard::read_primary_selection() { return m_reader->read_text(m_atoms.primary); }

bool X11Clipboard::serve(std::vector<x11::ServedTarget> targets) {
    // The server and its thread start with the first use, so a desktop that
    // only types costs no second connection.
    if (!m_server) {
        Result<std::unique_ptr<x11::ClipboardServer>> server = x11::ClipboardServer::start();
        if (!server) return false;
        m_server = std::move(*server);
    }
    return m_server->serve(std::move(targets));
}

Result<std::unique_ptr<Clipboard>> x11::open_clipboard() {
    Result<Display*> display = x11::open_display();
    if (!display) return std::unexpected(display.error());
    const x11::Atoms atoms = x11::Atoms::intern(*display);
    return std::unique_ptr<Clipboard>(std::make_unique<X11Clipboard>(*display, atoms, X11Clipboard::Connection::Owned));
}

}  // namespace orlato
