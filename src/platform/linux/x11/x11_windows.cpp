#include "platform/linux/x11/x11_windows.h"
#include "platform/linux/x11/x11_headers.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/unicode.h"

namespace orlato::x11 {

namespace {

// Deeper trees than this are not real window hierarchies; the walk stops
// rather than loop on a tree that changes under it.
constexpr int k_max_depth = 64;

bool has_property(Display* display, Window window, Atom name) {
    Property value;
    return read_property(display, window, name, false, 0, value) != PropertyRead::Missing;
}

// The first window that carries WM_STATE in the tree below `window`,
// breadth-first, down to a few levels (frames hold the client directly or
// one level further down).
Window find_client_below(Display* display, const Atoms& atoms, Window window) {
    std::vector<Window> level{window};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window parent : level) {
            Window root = None, up = None, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) continue;
            for (unsigned int i = 0; i < count; ++i) {
                if (has_property(display, children[i], atoms.wm_state)) {
                    const Window found = children[i];
                    XFree(children);
                    return found;
                }
                next.push_back(children[i]);
            }
            if (children != nullptr) XFree(children);
        }
        level = std::move(next);
    }
    return None;
}

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    for (const char c : text) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

Window focus_window(Display* display, const Atoms& atoms) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display)) return focus;
    // Without a focus window of its own the window manager's word counts.
    Property active;
    if (read_property(display, DefaultRootWindow(display), atoms.net_active_window, false, 64, active) ==
            PropertyRead::Ok &&
        active.format == 32 && active.bytes.size() >= 4) {
        std::uint32_t window = 0;
        std::memcpy(&window, active.bytes.data(), 4);
        return window;
    }
    return None;
}

Window top_level(Display* display, const Atoms& atoms, Window window) {
    if (window == None) return None;
    std::vector<Window> chain;
    Window current = window;
    for (int depth = 0; depth < k_max_depth; ++depth) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) return None;
        if (children != nullptr) XFree(children);
        chain.push_back(current);
        if (parent == None || parent == root) break;
        current = parent;
    }
    for (const Window candidate : chain) {
        if (has_property(display, candidate, atoms.wm_state)) return candidate;
    }
    // The focus may sit on a window manager's frame, above the client.
    const Window child_of_root = chain.back();
    const Window client = find_client_below(display, atoms, child_of_root);
    return client != None ? client : child_of_root;
}

bool window_exists(Display* display, Window window) {
    if (window == None) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

std::string class_name(Display* display, Window window) {
    if (window == None) return {};
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, window, &hint) == 0) return {};
    std::string name = hint.res_class != nullptr ? latin1_to_utf8(hint.res_class) : std::string();
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    std::u32string characters = utf8_to_utf32(name);
    if (characters.size() > 128) characters.resize(128);
    return utf32_to_utf8(characters);
}

std::string process_name(Display* display, const Atoms& atoms, Window window) {
    if (window == None) return {};
    Property pid_value;
    if (read_property(display, window, atoms.net_wm_pid, false, 64, pid_value) != PropertyRead::Ok ||
        pid_value.format != 32 || pid_value.bytes.size() < 4)
        return {};
    Property machine;
    if (read_property(display, window, atoms.wm_client_machine, false, 1024, machine) == PropertyRead::Ok &&
        machine.format == 8 && !machine.bytes.empty()) {
        std::string name = machine.bytes;
        while (!name.empty() && name.back() == '\0') name.pop_back();
        if (name != host_name()) return {};
    }
    std::uint32_t pid = 0;
    std::memcpy(&pid, pid_value.bytes.data(), 4);
    if (pid == 0) return {};
    const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
    // The executable's name in full; "comm" keeps only 15 bytes of it and is
    // the fallback for programs whose executable we may not look at.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(proc / "exe", error);
    std::string name;
    if (!error && !executable.filename().empty()) {
        name = executable.filename().string();
    } else {
        std::ifstream comm(proc / "comm");
        std::getline(comm, name);
    }
    return to_lower(name);
}

}  // namespace orlato::x11
