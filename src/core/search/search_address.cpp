#include "core/search/search_address.h"

#include <string>
#include <vector>

#include "base/unicode.h"
#include "core/settings/settings.h"

namespace orlato {
namespace {

// Collapses every run of white space into one space, drops trailing full
// stops and trims. Dictation ends sentences with a period, which would only
// narrow the search.
std::string tidy_query(std::string_view text) {
    std::string joined;
    bool pending_space = false;
    for (char32_t c : utf8_to_utf32(text)) {
        if (is_white_space(c)) {
            pending_space = !joined.empty();
            continue;
        }
        if (pending_space) joined.push_back(' ');
        pending_space = false;
        append_utf8(joined, c);
    }
    std::u32string query = utf8_to_utf32(joined);
    while (!query.empty() && (query.back() == U'.' || query.back() == U'\u3002')) query.pop_back();
    return std::string(trim_unicode(utf32_to_utf8(query)));
}

bool stays_unencoded(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

std::string percent_encode(char32_t c) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string bytes;
    append_utf8(bytes, c);
    std::string out;
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (stays_unencoded(byte)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(k_hex[byte >> 4]);
            out.push_back(k_hex[byte & 0x0F]);
        }
    }
    return out;
}

// Removes every "%s" from the text.
std::string without_placeholders(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t found = text.find("%s", at);
        if (found == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, found - at));
        at = found + 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> build_search_address(std::string_view url_template, std::string_view text) {
    const std::string query = tidy_query(text);
    if (query.empty()) return std::nullopt;

    const std::string_view chosen = is_usable_search_url(url_template) ? url_template : k_default_search_url;
    std::string_view prefix = chosen;
    std::string suffix;
    if (const std::size_t mark = chosen.find("%s"); mark != std::string_view::npos) {
        prefix = chosen.substr(0, mark);
        suffix = without_placeholders(chosen.substr(mark + 2));
    }

    // A usable template is plain ASCII, so its bytes are its characters, and
    // the encoded query is ASCII as well.
    const std::size_t fixed = prefix.size() + suffix.size();
    const std::size_t room = fixed < k_max_search_address_length ? k_max_search_address_length - fixed : 0;

    std::string encoded;
    for (char32_t c : utf8_to_utf32(query)) {
        const std::string piece = percent_encode(c);
        if (encoded.size() + piece.size() > room) break;
        encoded += piece;
    }

    std::string address(prefix);
    address += encoded;
    address += suffix;
    return address;
}

}  // namespace orlato
