#include "core/rewrite/rewrite_engine.h"

#include "base/unicode.h"

namespace orlato {

std::string_view rewrite_kind_name(RewriteKind kind) {
    switch (kind) {
        case RewriteKind::Clean:
            return "clean";
        case RewriteKind::Prompt:
            return "prompt";
        case RewriteKind::Email:
            return "email";
        case RewriteKind::Command:
            return "command";
    }
    return "clean";
}

std::string RewriteError::logged_reason() const {
    if (detail.empty()) return text;
    return text + " The server said: " + detail;
}

RewriteError rewrite_cut_short(std::uint32_t budget) {
    RewriteError error(Error{ErrorKind::Other, std::string(k_rewrite_cut_short)});
    error.cut_short_at = budget;
    return error;
}

bool too_long(const RewriteRequest& request) {
    // The limits are in characters, not bytes: a text in a script of
    // three-byte characters may be three times as long in UTF-8. Counting
    // stops being needed once the byte length is within the limit, since no
    // character is shorter than one byte.
    const auto beyond = [](std::string_view text, std::size_t limit) {
        return text.size() > limit && count_characters(text) > limit;
    };
    return beyond(request.text, k_rewrite_text_limit) ||
           beyond(request.instruction, k_rewrite_instruction_limit);
}

}  // namespace orlato
