#include "core/dictation/dictation_mode.h"

#include <array>

namespace orlato {

namespace {

struct ModeName {
    DictationMode mode;
    std::string_view name;
};

// The names the control pipe uses; "action" is never sent by a client, since
// an action is started by its own hotkey only.
constexpr std::array<ModeName, 7> k_mode_names = {{
    {DictationMode::Type, "type"},
    {DictationMode::TypeEnter, "type-enter"},
    {DictationMode::Capture, "capture"},
    {DictationMode::Search, "search"},
    {DictationMode::Memo, "memo"},
    {DictationMode::Command, "command"},
    {DictationMode::Action, "action"},
}};

}  // namespace

std::string_view mode_name(DictationMode mode) {
    for (const ModeName& entry : k_mode_names) {
        if (entry.mode == mode) return entry.name;
    }
    return "type";
}

std::optional<DictationMode> parse_request_mode(std::string_view name) {
    for (const ModeName& entry : k_mode_names) {
        if (entry.mode != DictationMode::Action && entry.name == name) return entry.mode;
    }
    return std::nullopt;
}

}  // namespace orlato
