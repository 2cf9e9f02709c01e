// A file on the X11 clipboard. File managers and chat programs take a copied
// file from the CLIPBOARD selection as a text/uri-list (the freedesktop.org
// form) or as x-special/gnome-copied-files (GNOME's and its relatives' form,
// which also says whether the file was copied or cut); programs that only
// paste text get the plain path.
//
// X11 keeps no clipboard data itself, so a thread of this process serves the
// file for as long as the process runs or until another program takes the
// clipboard. The server starts with the first file and then stays; each new
// file replaces the one served before.

#include "platform/linux/x11_headers.h"

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_clipboard.h"
#include "platform/linux/x11_clipboard_server.h"
#include "platform/linux/x11_connection.h"

namespace orlato {
namespace {

constexpr std::string_view k_thread_name = "orlato-clipboard-files";

// The atoms of the file targets besides those every adapter interns.
struct FileAtoms {
    Atom uri_list = None;
    Atom gnome_copied_files = None;
    Atom text_plain = None;
};

// The server and the atoms, made once and kept for the life of the process.
// Interning needs a connection; the atoms stay valid as long as any client
// is connected, and the server's own connection is one for as long as the
// process runs.
struct FileClipboard {
    std::unique_ptr<x11::ClipboardServer> server;
    x11::Atoms atoms;
    FileAtoms file_atoms;
};

Result<FileAtoms> intern_file_atoms(x11::Atoms& atoms) {
    Result<Display*> display = x11::open_display();
    if (!display) return std::unexpected(display.error());
    FileAtoms file_atoms;
    const char* names[] = {"text/uri-list", "x-special/gnome-copied-files", "text/plain"};
    Atom values[3] = {None, None, None};
    XInternAtoms(*display, const_cast<char**>(names), 3, False, values);
    file_atoms.uri_list = values[0];
    file_atoms.gnome_copied_files = values[1];
    file_atoms.text_plain = values[2];
    atoms = x11::Atoms::intern(*display);
    XCloseDisplay(*display);
    return file_atoms;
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

std::vector<x11::ServedTarget> file_targets(const std::string& path, const x11::Atoms& atoms,
                                            const FileAtoms& file_atoms) {
    const std::string uri = "file://" + percent_encoded(path);
    auto uri_list = std::make_shared<const std::string>(uri + "\r\n");
    auto gnome = std::make_shared<const std::string>("copy\n" + uri);
    auto text = std::make_shared<const std::string>(path);
    return {{file_atoms.uri_list, file_atoms.uri_list, 8, uri_list},
            {file_atoms.gnome_copied_files, file_atoms.gnome_copied_files, 8, gnome},
            {atoms.utf8_string, atoms.utf8_string, 8, text},
            {atoms.text_plain_utf8, atoms.text_plain_utf8, 8, text},
            {file_atoms.text_plain, file_atoms.text_plain, 8, text}};
}

}  // namespace

Status put_file_on_clipboard(const std::filesystem::path& file) {
    // Callers may come from any thread; the server is made once.
    static std::mutex mutex;
    static FileClipboard clipboard;
    std::lock_guard lock(mutex);

    std::error_code error;
    std::filesystem::path full = file.is_absolute() ? file : std::filesystem::absolute(file, error);
    if (error) full = file;

    if (!clipboard.server) {
        // A failed start (no display yet) is tried again with the next file.
        // The server's connection must exist before the atoms are interned on
        // a second one: an X server without clients resets and forgets its
        // atoms, which Xvfb did here when the interning connection closed
        // first, and the targets then had the numbers of other names.
        Result<std::unique_ptr<x11::ClipboardServer>> server = x11::ClipboardServer::start(k_thread_name);
        if (!server) return std::unexpected(server.error());
        Result<FileAtoms> file_atoms = intern_file_atoms(clipboard.atoms);
        if (!file_atoms) return std::unexpected(file_atoms.error());
        clipboard.file_atoms = *file_atoms;
        clipboard.server = std::move(*server);
    }
    if (!clipboard.server->serve(file_targets(full.native(), clipboard.atoms, clipboard.file_atoms)))
        return fail("taking the clipboard: the X server kept it with another program");
    return {};
}

}  // namespace orlato
