#pragma once
// The X11 clipboard, all of it under one roof. Reading (snapshots, text, the
// owner changes) goes through a ClipboardReader on the connection given;
// what the program puts there is served by two owners of the CLIPBOARD
// selection, each a ClipboardServer with a thread and a connection of its
// own:
// - "orlato-clipboard", one per object and started on first use, serves the
//   text borrowed for a paste and the snapshots put back afterwards; it ends
//   with the object, as the borrowed text should.
// - "orlato-clipboard-kept", one per process and started on first use,
//   serves what the user means to keep (a copied action output, a memo as a
//   file) until another program takes the clipboard; each new entry
//   replaces the one served before, whichever object put it there.
//
// Used from one thread at a time, like the connection it reads with.

#include "platform/linux/x11/x11_headers.h"

#include <memory>
#include <vector>

#include "platform/clipboard.h"
#include "platform/linux/x11/x11_clipboard_reader.h"
#include "platform/linux/x11/x11_clipboard_server.h"
#include "platform/linux/x11/x11_connection.h"

namespace orlato {

class X11Clipboard final : public Clipboard {
public:
    // Whether the object closes the connection when it ends (a clipboard of
    // its own) or leaves that to the owner of the connection (a desktop's).
    enum class Connection { Borrowed, Owned };

    X11Clipboard(Display* display, const x11::Atoms& atoms, Connection connection);
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    std::optional<ClipboardSnapshot> take_snapshot() override;
    bool restore_snapshot(const ClipboardSnapshot& snapshot) override;
    std::uint64_t sequence() override;
    bool put_hidden_text(std::string_view utf8) override;
    Status put_plain_text(std::string_view utf8) override;
    Status put_file(const std::filesystem::path& file) override;
    std::optional<std::string> read_text() override;
    std::optional<std::string> read_primary_selection() override;

private:
    // Serves the targets from this object's own server, starting it first.
    bool serve(std::vector<x11::ServedTarget> targets);

    Display* m_display;
    x11::Atoms m_atoms;
    Connection m_connection;
    std::unique_ptr<x11::ClipboardReader> m_reader;
    std::unique_ptr<x11::ClipboardServer> m_server;
};

}  // namespace orlato
