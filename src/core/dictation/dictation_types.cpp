#include "core/dictation/dictation_types.h"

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

RewriteKind rewrite_kind(Cleanup kind) {
    switch (kind) {
        case Cleanup::Prompt: return RewriteKind::Prompt;
        case Cleanup::Email: return RewriteKind::Email;
        case Cleanup::Plain:
        case Cleanup::Clean: break;
    }
    return RewriteKind::Clean;
}

Cleanup mode_cleanup(const Settings& settings, DictationMode mode, int action_index) {
    switch (mode) {
        case DictationMode::Type: return settings.cleanup;
        case DictationMode::TypeEnter: return settings.cleanup_enter;
        case DictationMode::Action:
            if (action_index < 0 || static_cast<std::size_t>(action_index) >= settings.actions.size())
                return Cleanup::Plain;
            return settings.actions[static_cast<std::size_t>(action_index)].cleanup;
        default: return Cleanup::Plain;
    }
}

}  // namespace orlato
