#pragma once
// The addresses the HTTPS client accepts: HTTPS anywhere, plain HTTP only to
// this PC (the local text model's server). Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

struct ParsedUrl {
    std::string host;
    std::string path;  // begins with "/", query included, fragment removed
    std::uint16_t port = 443;
    bool secure = true;

    bool operator==(const ParsedUrl&) const = default;
};

// The URL split for sending, or an error "<url> <what is wrong>", such as
// "ftp://x is not an HTTPS address".
Result<ParsedUrl> parse_url(std::string_view url);

}  // namespace orlato
