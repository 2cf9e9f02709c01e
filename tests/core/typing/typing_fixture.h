#pragma once
// A small desktop for the typing tests: an editor (a top-level window with an
// edit control in focus), a browser, and a modern app whose core window takes
// no window messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_desktop.h"

namespace orlato::testing_desktop {

inline constexpr WindowHandle k_editor = 100, k_editor_field = 101, k_editor_dialog = 102;
inline constexpr WindowHandle k_browser = 200, k_browser_page = 201;
inline constexpr WindowHandle k_modern = 300, k_modern_core = 301;
inline constexpr std::uint64_t k_editor_thread = 1, k_browser_thread = 2, k_modern_thread = 3;

inline void add_standard_windows(FakeDesktop& desktop) {
    desktop.add_window(k_editor, {k_no_window, k_editor_thread, "Notepad", "notepad.exe"});
    desktop.add_window(k_editor_field, {k_editor, k_editor_thread, "Edit", "notepad.exe"});
    desktop.add_window(k_editor_dialog, {k_editor, k_editor_thread, "#32770", "notepad.exe"});
    desktop.set_thread_focus(k_editor_thread, k_editor_field);
    desktop.add_window(k_browser, {k_no_window, k_browser_thread, "Chrome_WidgetWin_1", "chrome.exe"});
    desktop.add_window(k_browser_page, {k_browser, k_browser_thread, "Chrome_RenderWidgetHostHWND", "chrome.exe"});
    desktop.set_thread_focus(k_browser_thread, k_browser_page);
    desktop.add_window(k_modern, {k_no_window, k_modern_thread, "ApplicationFrameWindow", "applicationframehost.exe"});
    desktop.add_window(k_modern_core, {k_modern, k_modern_thread, "Windows.UI.Core.CoreWindow", "calculator.exe"});
    desktop.set_thread_focus(k_modern_thread, k_modern_core);
}

// The text the keys type, with Enter as "\n", Tab as "\t" and every
// character outside ASCII as "?".
inline std::string typed_text(const std::vector<KeyEvent>& keys) {
    std::string out;
    for (const KeyEvent& key : keys) {
        if (key.kind == KeyEvent::Kind::Character) {
            out += static_cast<char>(key.code_point < 0x80 ? key.code_point : '?');
        } else if (key.kind == KeyEvent::Kind::Press && key.key == Key::Enter) {
            out += '\n';
        } else if (key.kind == KeyEvent::Kind::Press && key.key == Key::Tab) {
            out += '\t';
        }
    }
    return out;
}

// The name of a key a chord presses.
inline std::string chord_name(Key key) {
    switch (key) {
        case Key::C: return "C";
        case Key::V: return "V";
        default: return "key " + std::to_string(static_cast<int>(key));
    }
}

// One line per event: "input <window> erase=<n> <text>[ soft]",
// "messages <window> erase=<n> <text>", "edit <window> <text>", "chord <window> <key>".
inline std::vector<std::string> event_lines(const FakeDesktop& desktop) {
    std::vector<std::string> lines;
    for (const FakeEvent& event : desktop.events()) {
        const std::string window = std::to_string(event.window);
        switch (event.kind) {
            case FakeEvent::Kind::Input:
                lines.push_back("input " + window + " erase=" + std::to_string(event.erase) + " " +
                                typed_text(event.items) + (event.soft_breaks ? " soft" : ""));
                break;
            case FakeEvent::Kind::Messages:
                lines.push_back("messages " + window + " erase=" + std::to_string(event.erase) + " " +
                                typed_text(event.items));
                break;
            case FakeEvent::Kind::EditReplace: lines.push_back("edit " + window + " " + event.text); break;
            case FakeEvent::Kind::Chord:
                lines.push_back("chord " + window + " " + chord_name(event.chord_key));
                break;
        }
    }
    return lines;
}

}  // namespace orlato::testing_desktop
