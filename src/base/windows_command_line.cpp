#include "base/windows_command_line.h"

namespace orlato {
namespace {

// One splitter for both character types: every character the rules look at
// (space, tab, backslash, double quote) is ASCII, so UTF-8 can be split byte
// by byte exactly as UTF-16 is split unit by unit.
template <class Char>
std::vector<std::basic_string<Char>> split_generic(std::basic_string_view<Char> line) {
    using String = std::basic_string<Char>;
    constexpr Char k_space = ' ';
    constexpr Char k_tab = '\t';
    constexpr Char k_quote = '"';
    constexpr Char k_backslash = '\\';
    auto is_blank = [](Char c) { return c == k_space || c == k_tab; };

    std::vector<String> args;
    std::size_t i = 0;
    const std::size_t n = line.size();

    // The program name: no escapes, since Windows paths are full of
    // backslashes and cannot contain quotes.
    String program;
    bool in_quotes = false;
    for (; i < n; ++i) {
        Char c = line[i];
        if (c == k_quote) {
            in_quotes = !in_quotes;
        } else if (!in_quotes && is_blank(c)) {
            break;
        } else {
            program.push_back(c);
        }
    }
    args.push_back(std::move(program));

    for (;;) {
        while (i < n && is_blank(line[i])) ++i;
        if (i >= n) break;
        String arg;
        in_quotes = false;
        while (i < n) {
            std::size_t backslashes = 0;
            while (i < n && line[i] == k_backslash) {
                ++backslashes;
                ++i;
            }
            if (i < n && line[i] == k_quote) {
                arg.append(backslashes / 2, k_backslash);
                if (backslashes % 2 == 1) {
                    arg.push_back(k_quote);
                    ++i;
                } else if (in_quotes && i + 1 < n && line[i + 1] == k_quote) {
                    arg.push_back(k_quote);
                    i += 2;
                } else {
                    in_quotes = !in_quotes;
                    ++i;
                }
                continue;
            }
            arg.append(backslashes, k_backslash);
            if (i >= n || (!in_quotes && is_blank(line[i]))) break;
            arg.push_back(line[i]);
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view command_line) {
    return split_generic<char16_t>(command_line);
}

std::vector<std::string> split_command_line(std::string_view command_line) {
    return split_generic<char>(command_line);
}

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The backslashes before a quote are doubled, and one more
            // escapes the quote itself.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // The closing quote must not be escaped by trailing backslashes.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace orlato
