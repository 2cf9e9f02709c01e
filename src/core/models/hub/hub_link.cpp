#include "core/models/hub/hub_link.h"

#include <array>
#include <vector>

#include "base/text.h"

namespace orlato {
namespace {

// The first segments of the hub's own pages, which are no repository.
constexpr std::array<std::string_view, 9> k_site_pages = {
    "datasets", "spaces", "docs", "api", "blog", "models", "papers", "collections", "settings"};

bool is_link_character(char c) {
    return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == '%';
}

// A segment of the link's path with its percent escapes decoded, or nothing
// when it cannot be one: the raw text must be made of the characters above,
// and neither it nor what it decodes to may be "." or ".." or hold a part
// that is. A link with "%2e%2e" would otherwise reach the hub as ".." once
// we build an address from it, and climb to another repository's path.
std::optional<std::string> decode_segment(std::string_view raw) {
    if (raw == "." || raw == "..") return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (!is_link_character(c)) return std::nullopt;
        if (c != '%') {
            decoded.push_back(c);
            continue;
        }
        if (i + 2 >= raw.size()) return std::nullopt;
        const int high = hex_digit_value(raw[i + 1]);
        const int low = hex_digit_value(raw[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (static_cast<unsigned char>(byte) < 0x20 || byte == '\x7f' || byte == '\\') return std::nullopt;
        decoded.push_back(byte);
        i += 2;
    }
    for (std::string_view part : split(decoded, '/')) {
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    }
    return decoded;
}

bool is_unreserved(char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

enum class Slashes { Kept, Escaped };

// Percent-encodes every byte but the unreserved ones (and "/" when kept).
std::string encode(std::string_view text, Slashes slashes) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        if (is_unreserved(c) || (slashes == Slashes::Kept && c == '/')) {
            encoded.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(k_hex[byte >> 4]);
            encoded.push_back(k_hex[byte & 15]);
        }
    }
    return encoded;
}

std::string_view strip_prefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

}  // namespace

std::unexpected<Error> not_a_link(const HubSite& site) {
    return fail("Paste a link to a model on " + site.host_name + ", or pick a file.", ErrorKind::Install);
}

std::string_view unwrap_link_text(std::string_view text) {
    text = trim_ascii(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = trim_ascii(text.substr(1, text.size() - 2));
    }
    return text;
}

Result<HubLink> parse_hub_link(std::string_view text, const HubSite& site) {
    std::string_view rest = text;
    if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
    } else {
        rest = strip_prefix(rest, "http://");
    }
    rest = strip_prefix(rest, "www.");
    std::string_view path;
    const std::size_t slash = rest.find('/');
    const std::string_view before = rest.substr(0, slash);
    if (slash != std::string_view::npos && (before == site.host_name || before == site.short_host)) {
        path = rest.substr(slash + 1);
    } else {
        // "owner/name" alone, as the hub shows a repository's name; the text
        // as given, so that "https://owner/name" is no link to the hub.
        const std::size_t first = text.find('/');
        const bool one_slash =
            first != std::string_view::npos && text.find('/', first + 1) == std::string_view::npos;
        if (!one_slash || text.find(':') != std::string_view::npos) return not_a_link(site);
        path = text;
    }

    std::vector<std::string_view> raw;
    for (std::string_view segment : split(path, '/')) {
        if (!segment.empty()) raw.push_back(segment);
    }
    if (raw.size() < 2) return not_a_link(site);
    for (std::string_view page : k_site_pages) {
        if (raw[0] == page) {
            return fail("That link is not a model. Paste the link of a model on " + site.host_name + ".",
                        ErrorKind::Install);
        }
    }
    std::vector<std::string> segments;
    for (std::string_view segment : raw) {
        std::optional<std::string> decoded = decode_segment(segment);
        if (!decoded) return not_a_link(site);
        segments.push_back(std::move(*decoded));
    }
    // An owner or a name never holds a "/"; one decoded from "%2F" would
    // make the repository name a different path.
    if (segments[0].find('/') != std::string::npos || segments[1].find('/') != std::string::npos) {
        return not_a_link(site);
    }

    HubLink link;
    link.repository = segments[0] + "/" + segments[1];
    if (segments.size() == 2) return link;
    const std::string& kind = segments[2];
    if (segments.size() < 4 || (kind != "blob" && kind != "resolve" && kind != "tree"))
        return not_a_link(site);
    link.revision = segments[3];
    if (kind == "tree") return link;
    if (segments.size() < 5) return not_a_link(site);
    std::string file;
    for (std::size_t i = 4; i < segments.size(); ++i) {
        if (!file.empty()) file.push_back('/');
        file += segments[i];
    }
    link.file = std::move(file);
    return link;
}

std::string hub_listing_url(const HubSite& site, const HubLink& link) {
    return site.site + "/api/models/" + encode(link.repository, Slashes::Kept) + "/revision/" +
           encode(link.revision.value_or("main"), Slashes::Escaped) + "?blobs=true";
}

std::string hub_file_url(const HubSite& site, std::string_view repository, std::string_view revision,
                         std::string_view file) {
    return site.site + "/" + encode(repository, Slashes::Kept) + "/resolve/" +
           encode(revision, Slashes::Escaped) + "/" + encode(file, Slashes::Kept);
}

}  // namespace orlato
