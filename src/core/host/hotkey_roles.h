#pragma once
// The hotkey roles: which setting holds which role's key, the id each is
// registered under, the mode it starts, the names used in messages, and the
// checks applied when the user sets a key. Pure functions of the settings;
// any thread (the host calls them on its own).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/dictation/dictation_types.h"
#include "core/settings/settings.h"
#include "platform/hotkeys.h"

namespace orlato {

// The registration ids. Escape and Enter exist only while a dictation runs;
// the action ids are 20 + the action's index.
inline constexpr int k_hotkey_id_dictating = 1;
inline constexpr int k_hotkey_id_dictating_enter = 2;
inline constexpr int k_hotkey_id_memo = 3;
inline constexpr int k_hotkey_id_search = 4;
inline constexpr int k_hotkey_id_escape = 5;
inline constexpr int k_hotkey_id_enter = 6;
inline constexpr int k_hotkey_id_command = 7;
inline constexpr int k_hotkey_id_first_action = 20;

inline constexpr std::uint16_t k_key_escape = 27;
inline constexpr std::uint16_t k_key_enter = 13;

enum class HotkeyRole : std::uint8_t { Dictating, DictatingEnter, Search, Memo, Command, Action };

// One registration: built fresh from the settings whenever it is needed.
struct HotkeyEntry {
    int id = 0;
    DictationMode mode = DictationMode::Type;
    std::uint8_t action_index = 0;
    std::optional<Hotkey> hotkey;
    bool operator==(const HotkeyEntry&) const = default;
};

// Ids 1, 2, 4, 3, 7, then the actions in their order (at most eight).
std::vector<HotkeyEntry> hotkey_entries(const Settings& settings);
std::optional<HotkeyEntry> find_hotkey_entry(const Settings& settings, int id);

// "dictating", "dictating and pressing Enter", ..., "the action " + its name;
// an action index beyond the list is "an action".
std::string hotkey_role_name(const Settings& settings, HotkeyRole role, int action_index);

enum class HotkeyChange : std::uint8_t { Changed, Unchanged };

// Checks the text the user gave for a role's key (trimmed first) and stores
// it in the role's setting when it passes. The errors are the messages the
// settings window shows next to the field. An action index beyond the list
// changes nothing.
Result<HotkeyChange> validate_and_set_hotkey(Settings& settings, HotkeyRole role, int action_index,
                                             std::string_view text);

// The notice and the log line about keys the system refused.
inline constexpr std::string_view k_hotkey_unavailable_title = "Hotkey unavailable";
// The printed keys joined with " and ".
std::string join_hotkeys(const std::vector<Hotkey>& hotkeys);
std::string hotkey_unavailable_text(const std::vector<Hotkey>& refused);
std::string hotkey_refused_log_line(const std::vector<Hotkey>& refused);

}  // namespace orlato
