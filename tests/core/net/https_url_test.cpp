// Which addresses the HTTPS client accepts and how it splits them, with the
// whole error text for each kind of refusal.

#include "core/net/https_url.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

TEST(ParseUrl, SplitsAcceptedAddresses) {
    struct Case {
        const char* url;
        ParsedUrl expected;
    };
    const Case cases[] = {
        {"https://example.com", {"example.com", "/", 443, true}},
        {"https://example.com:8443/a/b?x=1#part", {"example.com", "/a/b?x=1", 8443, true}},
        // The query may follow the host directly; it still needs a path.
        {"https://example.com?key=1", {"example.com", "/?key=1", 443, true}},
        {"https://example.com#top", {"example.com", "/", 443, true}},
        {"https://example.com/p#frag?not=query", {"example.com", "/p", 443, true}},
        // An at sign after the host belongs to the path, not to a user name.
        {"https://example.com/who@where", {"example.com", "/who@where", 443, true}},
        {"http://localhost:8080/v1/chat/completions", {"localhost", "/v1/chat/completions", 8080, false}},
        {"http://127.0.0.1/health", {"127.0.0.1", "/health", 80, false}},
        {"http://LocalHost:1/", {"LocalHost", "/", 1, false}},
        {"https://example.com:65535/", {"example.com", "/", 65535, true}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_url(c.url);
        ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().text;
        EXPECT_EQ(*parsed, c.expected) << c.url;
    }
}

TEST(ParseUrl, RefusesWithTheAddressAndWhatIsWrong) {
    struct Case {
        std::string url;
        const char* what;
    };
    const Case cases[] = {
        {"ftp://example.com/file", "is not an HTTPS address"},
        {"example.com", "is not an HTTPS address"},
        {"", "is not an HTTPS address"},
        {"http://example.com/", "is not an HTTPS address"},
        {"http://localhost.example.com/", "is not an HTTPS address"},
        {"http://127.0.0.2:8080/", "is not an HTTPS address"},
        {"https://user:secret@example.com/", "is not an address Orlato asks"},
        {"https://[::1]:443/", "is not an address Orlato asks"},
        {"https://example.com\\evil.com/", "is not an address Orlato asks"},
        {"https://example.com:65536/", "has no usable port"},
        {"https://example.com:https/", "has no usable port"},
        {"https://example.com:/", "has no usable port"},
        {"https://example.com:+443/", "has no usable port"},
        {"https://example.com:99999999999999999999999/", "has no usable port"},
        {"https://:443/", "names no server"},
        {"https:///path", "names no server"},
        {"https://?q", "names no server"},
        {"http://:8080/", "names no server"},
        {"https://exa mple.com/", "names no server"},
        {"https://exa\tmple.com/", "names no server"},
        {"https://exa\x7fmple.com/", "names no server"},
        {"https://exa\u0085mple.com/", "names no server"},
        {"https://exa\u00a0mple.com/", "names no server"},
        {"https://exa\u3000mple.com/", "names no server"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_url(c.url);
        ASSERT_FALSE(parsed) << c.url;
        EXPECT_EQ(parsed.error().text, c.url + " " + c.what);
    }
}

}  // namespace
}  // namespace orlato
