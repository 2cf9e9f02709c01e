#include "core/host/hotkey_roles.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/hotkey.h"

namespace orlato {
namespace {

struct FixedRole {
    HotkeyRole role;
    int id;
    DictationMode mode;
    std::string_view name;
};

// The fixed roles in the order of registration and of the duplicate check.
constexpr std::array<FixedRole, 5> k_fixed_roles = {{
    {HotkeyRole::Dictating, k_hotkey_id_dictating, DictationMode::Type, "dictating"},
    {HotkeyRole::DictatingEnter, k_hotkey_id_dictating_enter, DictationMode::TypeEnter,
     "dictating and pressing Enter"},
    {HotkeyRole::Search, k_hotkey_id_search, DictationMode::Search, "dictating a web search"},
    {HotkeyRole::Memo, k_hotkey_id_memo, DictationMode::Memo, "recording a voice memo"},
    {HotkeyRole::Command, k_hotkey_id_command, DictationMode::Command, "editing the selected text"},
}};

// The setting that holds a role's key; null for an action beyond the list.
std::optional<Hotkey>* action_slot(Settings& settings, int action_index) {
    if (action_index < 0 || static_cast<std::size_t>(action_index) >= settings.actions.size()) return nullptr;
    return &settings.actions[static_cast<std::size_t>(action_index)].hotkey;
}

std::optional<Hotkey> role_value(const Settings& settings, HotkeyRole role, int action_index) {
    switch (role) {
        case HotkeyRole::Dictating: return settings.hotkey;
        case HotkeyRole::DictatingEnter: return settings.hotkey_enter;
        case HotkeyRole::Search: return settings.hotkey_search;
        case HotkeyRole::Memo: return settings.hotkey_memo;
        case HotkeyRole::Command: return settings.hotkey_command;
        case HotkeyRole::Action: break;
    }
    if (action_index < 0 || static_cast<std::size_t>(action_index) >= settings.actions.size()) return std::nullopt;
    return settings.actions[static_cast<std::size_t>(action_index)].hotkey;
}

// Keys that typing needs when they come without a modifier.
bool needed_for_typing(const Hotkey& hotkey) {
    if (hotkey.ctrl || hotkey.alt || hotkey.shift || hotkey.win) return false;
    switch (hotkey.key) {
        case 8: case 9: case 13: case 27: case 32: case 46: return true;
        default: return false;
    }
}

}  // namespace

std::vector<HotkeyEntry> hotkey_entries(const Settings& settings) {
    std::vector<HotkeyEntry> entries;
    for (const FixedRole& fixed : k_fixed_roles)
        entries.push_back({fixed.id, fixed.mode, 0, role_value(settings, fixed.role, 0)});
    const std::size_t actions = std::min(settings.actions.size(), k_max_actions);
    for (std::size_t n = 0; n < actions; ++n)
        entries.push_back({k_hotkey_id_first_action + static_cast<int>(n), DictationMode::Action,
                           static_cast<std::uint8_t>(n), settings.actions[n].hotkey});
    return entries;
}

std::optional<HotkeyEntry> find_hotkey_entry(const Settings& settings, int id) {
    for (const HotkeyEntry& entry : hotkey_entries(settings))
        if (entry.id == id) return entry;
    return std::nullopt;
}

std::string hotkey_role_name(const Settings& settings, HotkeyRole role, int action_index) {
    for (const FixedRole& fixed : k_fixed_roles)
        if (fixed.role == role) return std::string(fixed.name);
    if (action_index < 0 || static_cast<std::size_t>(action_index) >= settings.actions.size()) return "an action";
    return "the action " + settings.actions[static_cast<std::size_t>(action_index)].name;
}

Result<HotkeyChange> validate_and_set_hotkey(Settings& settings, HotkeyRole role, int action_index,
                                             std::string_view text) {
    const std::string trimmed(trim_ascii(text));
    std::optional<Hotkey> value;
    if (!trimmed.empty()) {
        auto parsed = parse_hotkey(trimmed);
        if (!parsed) return fail(trimmed + " is not a key Orlato knows.");
        value = *parsed;
    }
    if (value && needed_for_typing(*value))
        return fail(format_hotkey(*value) + " on its own is needed for typing. Add Ctrl, Alt or Shift to it.");
    if (!value && role == HotkeyRole::Dictating) return fail("The key for dictating cannot be empty.");
    if (role == HotkeyRole::Action && action_slot(settings, action_index) == nullptr) return HotkeyChange::Unchanged;
    if (value == role_value(settings, role, action_index)) return HotkeyChange::Unchanged;

    if (value) {
        const auto taken = [&](HotkeyRole other, int other_index) -> Result<HotkeyChange> {
            return fail(format_hotkey(*value) + " is the key for " + hotkey_role_name(settings, other, other_index) +
                        " already. Pick another key.");
        };
        for (const FixedRole& fixed : k_fixed_roles)
            if (fixed.role != role && role_value(settings, fixed.role, 0) == value) return taken(fixed.role, 0);
        for (std::size_t n = 0; n < settings.actions.size(); ++n) {
            const int index = static_cast<int>(n);
            if (role == HotkeyRole::Action && index == action_index) continue;
            if (settings.actions[n].hotkey == value) return taken(HotkeyRole::Action, index);
        }
    }

    switch (role) {
        case HotkeyRole::Dictating: settings.hotkey = *value; break;
        case HotkeyRole::DictatingEnter: settings.hotkey_enter = value; break;
        case HotkeyRole::Search: settings.hotkey_search = value; break;
        case HotkeyRole::Memo: settings.hotkey_memo = value; break;
        case HotkeyRole::Command: settings.hotkey_command = value; break;
        case HotkeyRole::Action: *action_slot(settings, action_index) = value; break;
    }
    return HotkeyChange::Changed;
}

std::string join_hotkeys(const std::vector<Hotkey>& hotkeys) {
    std::string joined;
    for (const Hotkey& hotkey : hotkeys) {
        if (!joined.empty()) joined += " and ";
        joined += format_hotkey(hotkey);
    }
    return joined;
}

std::string hotkey_unavailable_text(const std::vector<Hotkey>& refused) {
    return join_hotkeys(refused) + " is used by another program. Click here to pick another key.";
}

std::string hotkey_refused_log_line(const std::vector<Hotkey>& refused) {
    return "could not register hotkey " + join_hotkeys(refused);
}

}  // namespace orlato
