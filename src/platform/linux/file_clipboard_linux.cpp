// A file on the X11 clipboard. File managers and chat programs take a copied
// file from the CLIPBOARD selection as a text/uri-list (the freedesktop.org
// form) or as x-special/gnome-copied-files (GNOME's and its relatives' form,
// which also says whether the file was copied or cut); programs that only
// paste text get the plain path.
//
// The file is served by the process's lasting clipboard owner until another
// program takes the clipboard; each new file replaces what was served before.

#include "platform/linux/x11_headers.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_clipboard.h"
#include "platform/linux/x11_lasting_clipboard.h"

namespace orlato {
namespace {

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

std::vector<x11::ServedTarget> file_targets(const std::string& path, const x11::LastingAtoms& atoms) {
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

Status put_file_on_clipboard(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path full = file.is_absolute() ? file : std::filesystem::absolute(file, error);
    if (error) full = file;
    Result<bool> served =
        x11::serve_lasting([&](const x11::LastingAtoms& atoms) { return file_targets(full.native(), atoms); });
    if (!served) return std::unexpected(served.error());
    if (!*served) return fail("taking the clipboard: the X server kept it with another program");
    return {};
}

}  // namespace orlato
