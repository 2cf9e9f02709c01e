#include "platform/linux/x11_lasting_clipboard.h"

#include <memory>
#include <mutex>

namespace orlato::x11 {
namespace {

struct LastingClipboard {
    std::mutex mutex;
    std::unique_ptr<ClipboardServer> server;
    LastingAtoms atoms;
};

Result<LastingAtoms> intern_lasting_atoms() {
    Result<Display*> display = open_display();
    if (!display) return std::unexpected(display.error());
    LastingAtoms atoms;
    const char* names[] = {"text/uri-list", "x-special/gnome-copied-files", "text/plain"};
    Atom values[3] = {None, None, None};
    XInternAtoms(*display, const_cast<char**>(names), 3, False, values);
    atoms.uri_list = values[0];
    atoms.gnome_copied_files = values[1];
    atoms.text_plain = values[2];
    atoms.common = Atoms::intern(*display);
    XCloseDisplay(*display);
    return atoms;
}

}  // namespace

Result<bool> serve_lasting(const std::function<std::vector<ServedTarget>(const LastingAtoms&)>& make_targets) {
    static LastingClipboard clipboard;
    std::lock_guard lock(clipboard.mutex);
    if (!clipboard.server) {
        // The server's connection must exist before the atoms are interned on
        // a second one: an X server without clients resets and forgets its
        // atoms, which Xvfb did when the interning connection closed first,
        // and the targets then had the numbers of other names.
        Result<std::unique_ptr<ClipboardServer>> server = ClipboardServer::start("orlato-clipboard-kept");
        if (!server) return std::unexpected(server.error());
        Result<LastingAtoms> atoms = intern_lasting_atoms();
        if (!atoms) return std::unexpected(atoms.error());
        clipboard.atoms = *atoms;
        clipboard.server = std::move(*server);
    }
    return clipboard.server->serve(make_targets(clipboard.atoms));
}

}  // namespace orlato::x11
