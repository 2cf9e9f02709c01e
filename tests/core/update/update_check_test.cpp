// The update check over a scripted transport: the request it sends, what
// each answer of the site means, the signature that a newer release needs,
// and the lines of the check-update tool.

#include "core/update/update_check.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "fakes/fake_http_transport.h"
#include "support/update_test_key.h"

namespace orlato {
namespace {

using testing_support::k_other_key_signature_0_7_0;
using testing_support::k_signature_0_6_10;
using testing_support::k_signature_0_7_0;
using testing_support::k_test_release_bytes;
using testing_support::k_test_release_sha256;
using testing_support::test_manifest;
using testing_support::test_update_source;

// This source names the test site rather than the built-in one, so the host and path that a test
// finds in a request must have been taken from the source handed in.
const UpdateSource k_source = test_update_source("https://test.orlato.app");
constexpr std::string_view k_url = "https://test.orlato.app/releases/orlato-0.7.0.exe";
// The manifest helper puts the size into the JSON as raw text, so it is kept as digits here. It
// has to be the signed number, because the size is part of the signed message.
const std::string k_bytes = std::to_string(k_test_release_bytes);

// With no body the outcome holds no pieces at all, so answer(404) is a reply that ends after its
// status.
FakeHttpOutcome answer(std::uint32_t status, std::string body = {}) {
    FakeHttpOutcome outcome;
    outcome.status = status;
    if (!body.empty()) outcome.pieces.push_back(std::move(body));
    return outcome;
}

// `error` nullptr: the check succeeds, with a release when `release` is set.
void expect_outcome(const UpdateCheckResult& result, const char* error, bool release) {
    // An ASSERT in a helper leaves only the helper, and the test goes on after it. A caller that
    // wants to use the release afterwards must therefore check the result again. The release flag
    // counts only where error is nullptr; rows that expect an error ignore it.
    if (error == nullptr) {
        ASSERT_TRUE(result) << result.error().full_text();
        EXPECT_EQ(result->has_value(), release);
        return;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Install);
    EXPECT_EQ(result.error().full_text(), error);
}

// Each call gets a fresh transport with a single 200 answer, so no case sees what an earlier one
// left. The default current version is 0.6.5, which makes 0.7.0 and 0.6.10 newer and 0.6.4 older.
UpdateCheckResult check(std::string body, std::string_view current = "0.6.5") {
    FakeHttpTransport transport;
    transport.script(answer(200, std::move(body)));
    return fetch_update_release(transport, k_source, current);
}

TEST(UpdateCheck, AsksTheSiteForItsManifestOnce) {
    FakeHttpTransport transport;
    transport.script(answer(404));
    // A 404 counts as success with nothing to offer, so the one recorded call also shows that this
    // answer leads to no second request.
    ASSERT_TRUE(fetch_update_release(transport, k_source));
    ASSERT_EQ(transport.calls().size(), 1u);
    const HttpTransportRequest& sent = transport.calls()[0].request;
    EXPECT_EQ(sent.host, "test.orlato.app");
    EXPECT_EQ(sent.path, "/releases/latest.json");
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.header_block, "");
    // Connecting and waiting for the answer have separate limits of 20 seconds each.
    EXPECT_EQ(sent.connect_timeout_ms, 20000u);
    EXPECT_EQ(sent.answer_timeout_ms, 20000u);
    EXPECT_TRUE(sent.check_revocation);
    // Only the address is built here; nothing is sent to the real site.
    EXPECT_EQ(update_manifest_url(builtin_update_source()), "https://orlato.app/releases/latest.json");
}

// The signature covers the version as written, the digest in lower case and the size. A row that
// keeps the good signature but changes one of these must fail, even where the manifest reads well
// and the version is still newer.
TEST(UpdateCheck, AcceptsANewerReleaseOnlyWithThePublishersSignature) {
    const std::string sha(k_test_release_sha256);
    const std::string sig(k_signature_0_7_0);
    constexpr const char* k_unsigned = "install failed: the update is not signed by its publisher";
    struct Case {
        const char* what;
        std::string body;
        const char* error;  // nullptr: the release is accepted
    };
    // The changed digest swaps its first digit and keeps its length, so the checksum rule passes
    // and the signature check has to refuse it. Cutting the signature to 84 Base64 characters
    // gives 84 / 4 * 3 = 63 bytes, while 86 characters plus "x=" decode to 65. As text, 0.6.10
    // would sort below 0.6.5; as numbers, 10 is above 5.
    const Case cases[] = {
        {"signed", test_manifest("0.7.0", k_url, sha, k_bytes, sig), nullptr},
        {"upper-case digest, signed in lower case",
         test_manifest("0.7.0", k_url, ascii_upper(sha), k_bytes, sig), nullptr},
        {"a third part of 10 over 5", test_manifest("0.6.10", k_url, sha, k_bytes, k_signature_0_6_10),
         nullptr},
        {"version changed", test_manifest("0.7.1", k_url, sha, k_bytes, sig), k_unsigned},
        {"version written otherwise", test_manifest("v0.7.0", k_url, sha, k_bytes, sig), k_unsigned},
        {"digest changed", test_manifest("0.7.0", k_url, "4" + sha.substr(1), k_bytes, sig), k_unsigned},
        {"size changed", test_manifest("0.7.0", k_url, sha, "48213505", sig), k_unsigned},
        {"another key", test_manifest("0.7.0", k_url, sha, k_bytes, k_other_key_signature_0_7_0), k_unsigned},
        {"no signature", test_manifest("0.7.0", k_url, sha, k_bytes, ""), k_unsigned},
        {"signature not Base64", test_manifest("0.7.0", k_url, sha, k_bytes, "not base64!"), k_unsigned},
        {"signature of 63 bytes", test_manifest("0.7.0", k_url, sha, k_bytes, sig.substr(0, 84)), k_unsigned},
        {"signature padded otherwise", test_manifest("0.7.0", k_url, sha, k_bytes, sig.substr(0, 86) + "x="),
         k_unsigned},
        {"manifest broken", "{", "install failed: the update manifest is not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateCheckResult result = check(c.body);
        expect_outcome(result, c.error, true);
        // This second look at the result is needed because a failed ASSERT in expect_outcome does
        // not stop the loop, and reading a missing release would be undefined.
        if (result && result->has_value()) {
            EXPECT_EQ((*result)->bytes, k_test_release_bytes);
        }
    }
}

TEST(UpdateCheck, FindsNothingNewerWithoutLookingAtTheSignature) {
    const std::string sha(k_test_release_sha256);
    // An empty signature would be refused for a newer version, so success here shows that the
    // versions are compared first. "+0.+6.+5" reads as 0.6.5, and 0.5.99 is older because its
    // second part decides before the 99 is reached.
    const char* versions[] = {"0.6.5", "v0.6.5", "  0.6.5 ", "0.6.4", "0.5.99", "+0.+6.+5"};
    for (const char* version : versions) {
        UpdateCheckResult result = check(test_manifest(version, k_url, sha, k_bytes, ""));
        ASSERT_TRUE(result) << version << ": " << result.error().full_text();
        EXPECT_FALSE(result->has_value()) << version;
    }
    // The manifest is still read in full: a bad field is an error even
    // when the version is not newer.
    UpdateCheckResult foreign = check(test_manifest("0.6.5", "https://evil.example/a.exe", sha, k_bytes, ""));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().full_text(),
              "install failed: the update manifest points to a download that is not on the Orlato site");
}

TEST(UpdateCheck, NamesEachFailureOfTheSite) {
    struct Case {
        const char* what;
        FakeHttpOutcome outcome;
        const char* error;  // nullptr: nothing newer
    };
    FakeHttpOutcome unreachable;
    unreachable.failure = HttpFailure{HttpStep::Connecting, HttpFailureKind::CannotConnect};
    // The status is fine and part of the body arrives before the connection drops. The loss must
    // be reported; parsing the fragment would wrongly blame the manifest for broken JSON.
    FakeHttpOutcome lost = answer(200, "{\"vers");
    lost.read_failure = HttpFailure{HttpStep::Receiving, HttpFailureKind::ConnectionLost};
    const std::string reason_prefix = "install failed: checking for updates failed: ";
    // Of the statuses here only 404 means that nothing is newer; 302 and 500 are errors. The limit
    // is inclusive: limit - 2 spaces plus "{}" make exactly the limit, and since JSON allows
    // leading spaces the text gets as far as the missing version. One byte more is refused for its
    // size.
    const Case cases[] = {
        {"no manifest", answer(404), nullptr},
        {"a server error", answer(500, "oops"),
         "install failed: checking for updates failed: the site answered HTTP 500"},
        {"a redirect answered", answer(302),
         "install failed: checking for updates failed: the site answered HTTP 302"},
        {"unreachable", unreachable,
         "install failed: checking for updates failed: connecting to the server failed: the server could not "
         "be "
         "reached"},
        {"lost while reading", lost,
         "install failed: checking for updates failed: receiving the answer failed: the connection was lost"},
        {"one byte too many", answer(200, std::string(k_update_manifest_limit + 1, ' ')),
         "install failed: checking for updates failed: the answer is too large"},
        {"as large as allowed", answer(200, std::string(k_update_manifest_limit - 2, ' ') + "{}"),
         "install failed: the update manifest has no \"version\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpTransport transport;
        transport.script(c.outcome);
        expect_outcome(fetch_update_release(transport, k_source), c.error, false);
    }
}

TEST(CheckUpdateTool, PrintsTheNewestOrTheNewerVersionWithItsSize) {
    const std::string sha(k_test_release_sha256);
    struct Case {
        FakeHttpOutcome outcome;
        std::vector<std::string> lines;
    };
    // The tool is given no version, so these lines depend on the program's own being 0.6.5;
    // raising it means changing the expected texts and perhaps the manifests. The second row has
    // no signature and still passes, as the same version is not newer.
    const Case cases[] = {
        {answer(404), {"version 0.6.5 is the newest"}},
        {answer(200, test_manifest("0.6.5", k_url, sha, k_bytes, "")), {"version 0.6.5 is the newest"}},
        {answer(200, test_manifest("0.7.0", k_url, sha, k_bytes, k_signature_0_7_0)),
         {"version 0.7.0 is available (48 MB); you have 0.6.5"}},
    };
    for (const Case& c : cases) {
        FakeHttpTransport transport;
        transport.script(c.outcome);
        std::vector<std::string> lines;
        Status ran = run_check_update_tool(transport, k_source,
                                           [&](std::string_view line) { lines.emplace_back(line); });
        ASSERT_TRUE(ran) << ran.error().full_text();
        EXPECT_EQ(lines, c.lines);
    }

    // On failure the reason comes back only in the status and no line is printed, so the caller
    // has to report it.
    FakeHttpTransport failing;
    failing.script(answer(503));
    std::vector<std::string> lines;
    Status ran =
        run_check_update_tool(failing, k_source, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().full_text(),
              "install failed: checking for updates failed: the site answered HTTP 503");
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace orlato
