#include "core/net/https_url.h"

#include "base/text.h"
#include "base/unicode.h"

namespace orlato {

namespace {

std::unexpected<Error> url_error(std::string_view url, std::string_view what) {
    return fail(std::string(url) + " " + std::string(what));
}

// A host name may hold none of these: white space (Unicode's, not only
// ASCII's), the C0 controls, DEL and the C1 controls. Bytes that are not
// UTF-8 decode to the replacement character and pass here; the system's
// resolver then refuses the name.
bool is_usable_host(std::string_view host) {
    if (host.empty()) return false;
    for (char32_t c : utf8_to_utf32(host)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) return false;
    }
    return true;
}

bool is_loopback_host(std::string_view host) {
    return equals_ascii_ci(host, "localhost") || host == "127.0.0.1";
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view url) {
    constexpr std::string_view k_https = "https://";
    constexpr std::string_view k_http = "http://";
    ParsedUrl parsed;
    std::string_view rest;
    if (url.starts_with(k_https)) {
        parsed.secure = true;
        rest = url.substr(k_https.size());
    } else if (url.starts_with(k_http)) {
        parsed.secure = false;
        rest = url.substr(k_http.size());
    } else {
        return url_error(url, "is not an HTTPS address");
    }

    const std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view path = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    // No user names (they would travel in the clear in logs and proxies),
    // no IPv6 literals, and no backslash, which some stacks read as "/".
    if (authority.find_first_of("@[\\") != std::string_view::npos) {
        return url_error(url, "is not an address Orlato asks");
    }

    std::string_view host = authority;
    parsed.port = parsed.secure ? 443 : 80;
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto port = parse_decimal(authority.substr(colon + 1));
        if (!port || *port > 65535) return url_error(url, "has no usable port");
        parsed.port = static_cast<std::uint16_t>(*port);
        host = authority.substr(0, colon);
    }
    if (!is_usable_host(host)) return url_error(url, "names no server");
    if (!parsed.secure && !is_loopback_host(host)) return url_error(url, "is not an HTTPS address");
    parsed.host = std::string(host);

    path = path.substr(0, path.find('#'));
    parsed.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    return parsed;
}

}  // namespace orlato
