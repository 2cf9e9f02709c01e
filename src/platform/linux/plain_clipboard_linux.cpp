// An ordinary copy on X11. The CLIPBOARD selection holds no data of its own:
// the owner hands its text to whoever asks, for as long as it owns it. The
// copies are served by the lasting clipboard owner, which lives as long as
// the program, so the text stays available after the thread that copied it
// has ended, until another program takes the clipboard.

#include <memory>
#include <string>

#include "base/unicode.h"
#include "platform/linux/x11_lasting_clipboard.h"
#include "platform/plain_clipboard.h"

namespace orlato {
namespace {

std::string latin1_of(std::string_view utf8) {
    std::string out;
    for (const char32_t c : utf8_to_utf32(utf8)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

Status put_clipboard_plain_text(std::string_view utf8) {
    // X11 programs take LF as the line break; a CR LF would paste as a
    // stray carriage return into terminals and editors.
    std::string lines;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) lines.push_back(utf8[i]);
    auto text = std::make_shared<const std::string>(lines);
    auto latin1 = std::make_shared<const std::string>(latin1_of(lines));
    Result<bool> served = x11::serve_lasting([&](const x11::LastingAtoms& lasting) {
        const x11::Atoms& atoms = lasting.common;
        return std::vector<x11::ServedTarget>{{atoms.utf8_string, atoms.utf8_string, 8, text},
                                              {atoms.text_plain_utf8, atoms.text_plain_utf8, 8, text},
                                              {XA_STRING, XA_STRING, 8, latin1},
                                              {atoms.text, atoms.utf8_string, 8, text}};
    });
    if (!served) return std::unexpected(served.error());
    if (!*served) return fail("another program kept the clipboard");
    return {};
}

}  // namespace orlato
