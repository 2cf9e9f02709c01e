#include "core/dictation/dictation_types.h"

namespace orlato {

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
