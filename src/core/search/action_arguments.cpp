#include "core/search/action_arguments.h"

#include <cstddef>

namespace orlato {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    // An argument exists once any character or quote of it has been seen, so
    // that a pair of quotes with nothing between them still makes one.
    bool started = false;
    bool quoted = false;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == '\\') {
            std::size_t count = 0;
            while (at < line.size() && line[at] == '\\') {
                ++count;
                ++at;
            }
            started = true;
            if (at < line.size() && line[at] == '"') {
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current.push_back('"');
                    ++at;
                }
                // With an even count the quote is left for the next round,
                // where it toggles quoting.
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (is_separator(c) && !quoted) {
            if (started) out.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            current.push_back(c);
            started = true;
        }
        ++at;
    }
    if (started) out.push_back(std::move(current));
    return out;
}

}  // namespace

Result<std::vector<std::string>> parse_action_arguments(std::string_view arguments, std::string_view text) {
    std::vector<std::string> list = split_arguments(arguments);
    for (std::string& argument : list) {
        if (argument == k_text_placeholder) {
            argument = std::string(text);
        } else if (argument.find(k_text_placeholder) != std::string::npos) {
            return fail("Put " + std::string(k_text_placeholder) +
                        " apart from other text, as an argument of its own. " + argument + " is not.");
        }
    }
    return list;
}

}  // namespace orlato
