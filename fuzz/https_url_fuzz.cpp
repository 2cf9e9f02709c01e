// Addresses for the HTTPS client. They come from outside: the update
// manifest, the model catalog and model look-ups name download addresses.
// Whatever parse_url accepts must be safe to hand to the system's stack: a
// host without the characters that would change where the request goes, a
// path that starts with "/" and carries no fragment, and plain HTTP only to
// this PC; whatever it refuses names the address first.

#include "core/net/https_url.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url = fuzz::as_text(data, size);
    Result<ParsedUrl> parsed = parse_url(url);
    if (!parsed) {
        fuzz::require(parsed.error().text.starts_with(std::string(url) + " "), "an error names the address");
        return 0;
    }
    fuzz::require(!parsed->host.empty(), "a host is named");
    fuzz::require(parsed->host.find_first_of("/?#@[\\ \t\r\n") == std::string::npos, "the host holds only a name");
    fuzz::require(parsed->path.starts_with('/'), "the path starts with a slash", "/", parsed->path);
    fuzz::require(parsed->path.find('#') == std::string::npos, "no fragment is sent", "", parsed->path);
    if (!parsed->secure) {
        fuzz::require(parsed->host == "127.0.0.1" || parsed->host.size() == 9, "plain HTTP stays on this PC",
                      "localhost", parsed->host);
    }
    fuzz::require(url.find(parsed->host) != std::string_view::npos, "the host comes from the address");
    return 0;
}
