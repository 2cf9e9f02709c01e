#pragma once
// Building pages in the tests and looking into the trees they give.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/window/pages.h"

namespace orlato::window::test_pages {

inline constexpr PageServices k_none{};
inline constexpr PageServices k_all{true, true, true, true};

inline Widget build(SettingsPage page, const WindowState& state, const PageInput& input = {},
             const PageServices& services = k_none, const SystemWords& words = k_windows_words) {
    return build_page(page, PageContext{state, input, words, services});
}

inline const Widget& get(const Widget& root, std::string_view id) {
    const Widget* found = find_widget(root, id);
    if (!found) {
        ADD_FAILURE() << "no widget " << id << " on " << root.id;
        static const Widget none;
        return none;
    }
    return *found;
}

inline std::vector<std::string> labels(const std::vector<Widget>& widgets) {
    std::vector<std::string> out;
    for (const Widget& w : widgets) out.push_back(w.label);
    return out;
}

// Every label in the tree, depth first, to ask whether a text shows at all.
inline void collect_labels(const Widget& w, std::vector<std::string>& out) {
    out.push_back(w.label);
    if (!w.description.empty()) out.push_back(w.description);
    if (!w.text.empty()) out.push_back(w.text);
    for (const Widget& child : w.children) collect_labels(child, out);
}

inline bool shows(const Widget& root, std::string_view text) {
    std::vector<std::string> all;
    collect_labels(root, all);
    return std::ranges::find(all, text) != all.end();
}

inline WindowCommand first_command(const Widget& w) {
    for (const WidgetAction& a : w.actions)
        if (const auto* c = std::get_if<WindowCommand>(&a)) return *c;
    ADD_FAILURE() << w.id << " sends nothing";
    return {};
}

inline WindowState bare_state() {
    WindowState s;
    s.version = "0.6.5";
    s.settings.hotkey = "Ctrl+Alt+Space";
    return s;
}

// A model with only what decides its row: where it runs, whose service it
// needs, its state and whether dictation uses it.
inline ModelView model_of(std::string id, ModelState state, bool local, std::optional<std::uint32_t> google = {},
                          bool in_use = false) {
    ModelView m;
    m.name = "Model " + id;
    m.id = std::move(id);
    m.state = std::move(state);
    m.local = local;
    m.google = google;
    m.in_use = in_use;
    return m;
}

}  // namespace orlato::window::test_pages
