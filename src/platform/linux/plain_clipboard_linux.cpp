// An ordinary copy on X11. The CLIPBOARD selection holds no data of its own:
// the owner hands its text to whoever asks, for as long as it owns it. The
// copies of this file are served by one clipboard server that lives as long
// as the program, so the text stays available after the thread that copied it
// has ended, until another program takes the clipboard.

#include <memory>
#include <mutex>
#include <string>

#include "base/unicode.h"
#include "platform/linux/x11_clipboard_server.h"
#include "platform/linux/x11_connection.h"
#include "platform/plain_clipboard.h"

namespace orlato {
namespace {

struct PlainClipboard {
    std::mutex mutex;
    std::unique_ptr<x11::ClipboardServer> server;
    x11::Atoms atoms;
};

PlainClipboard& plain_clipboard() {
    static PlainClipboard clipboard;
    return clipboard;
}

std::string latin1_of(std::string_view utf8) {
    std::string out;
    for (const char32_t c : utf8_to_utf32(utf8)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

Status put_clipboard_plain_text(std::string_view utf8) {
    PlainClipboard& clipboard = plain_clipboard();
    std::lock_guard lock(clipboard.mutex);
    if (!clipboard.server) {
        // The server's own connection opens first: were the atoms interned on
        // a short connection while no other client is connected, the X
        // server could reset when it closes and forget them.
        Result<std::unique_ptr<x11::ClipboardServer>> server = x11::ClipboardServer::start();
        if (!server) return std::unexpected(server.error());
        Result<Display*> display = x11::open_display();
        if (!display) return std::unexpected(display.error());
        clipboard.atoms = x11::Atoms::intern(*display);
        XCloseDisplay(*display);
        clipboard.server = std::move(*server);
    }
    const x11::Atoms& atoms = clipboard.atoms;
    // X11 programs take LF as the line break; a CR LF would paste as a
    // stray carriage return into terminals and editors.
    std::string lines;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) lines.push_back(utf8[i]);
    auto text = std::make_shared<const std::string>(lines);
    bool served = clipboard.server->serve(
        {{atoms.utf8_string, atoms.utf8_string, 8, text},
         {atoms.text_plain_utf8, atoms.text_plain_utf8, 8, text},
         {XA_STRING, XA_STRING, 8, std::make_shared<const std::string>(latin1_of(lines))},
         {atoms.text, atoms.utf8_string, 8, text}});
    if (!served) return fail("another program kept the clipboard");
    return {};
}

}  // namespace orlato
