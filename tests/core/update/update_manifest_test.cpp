// Reading the update manifest: every field's rule and text, in the order the
// fields are checked, and the version rules that decide what is newer.

#include "core/update/update_manifest.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/update_test_key.h"

namespace orlato {
namespace {

using testing_support::k_signature_0_7_0;
using testing_support::k_test_release_sha256;
using testing_support::test_manifest;

// The site is written without a closing slash. A download address must go on with a path after it,
// which is why the bare site and a longer host that merely begins with the same letters are both
// refused below.
constexpr std::string_view k_site = "https://test.orlato.app";
constexpr std::string_view k_url = "https://test.orlato.app/releases/orlato-0.7.0.exe";

TEST(ProgramVersion, ReadsThreeUnsignedNumbers) {
    struct Case {
        const char* text;
        std::optional<ProgramVersion> version;
    };
    // Outer blanks go first, then any number of lower-case v's, and each part may carry one plus
    // sign. Parts are decimal, so 010 is 10 and not octal 8. 4294967295 is the largest 32-bit
    // value; one more gives no version instead of wrapping round to 0, which would make a huge
    // version look old.
    const Case cases[] = {
        {"0.6.5", ProgramVersion{0, 6, 5}},
        {" v0.6.5\t", ProgramVersion{0, 6, 5}},
        {"vvv1.2.3", ProgramVersion{1, 2, 3}},
        {"+1.+2.+3", ProgramVersion{1, 2, 3}},
        {"4294967295.0.010", ProgramVersion{4294967295u, 0, 10}},
        {"4294967296.0.0", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1.+.3", std::nullopt},
        {"1.++2.3", std::nullopt},
        {"1.2.3 beta", std::nullopt},
        {"V1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_program_version(c.text), c.version) << '"' << c.text << '"';
}

// The results are dereferenced unchecked, so these texts must stay ones that the parser accepts.
TEST(ProgramVersion, ComparesPartByPartAsNumbers) {
    EXPECT_LT(*parse_program_version("0.6.5"), *parse_program_version("0.6.10"));
    EXPECT_LT(*parse_program_version("0.9.9"), *parse_program_version("1.0.0"));
    EXPECT_EQ(*parse_program_version("v0.6.5"), *parse_program_version(" 0.6.5 "));
}

TEST(UpdateManifest, ReadsEveryFieldOfAValidEntry) {
    const std::string body =
        test_manifest("v0.7.0", k_url, k_test_release_sha256, "48213504", k_signature_0_7_0);
    auto release = read_update_manifest(body, k_site);
    ASSERT_TRUE(release) << release.error().text;
    // The version keeps its "v" because the signed message uses the text as written; tidying it up
    // here would make a good signature fail.
    EXPECT_EQ(release->version, "v0.7.0");
    EXPECT_EQ(release->notes, (std::vector<std::string>{"Faster start", "Fixes"}));
    EXPECT_EQ(release->url, k_url);
    EXPECT_EQ(release->sha256, k_test_release_sha256);
    EXPECT_EQ(release->bytes, 48213504u);
    // Reading only copies the signature. It is not verified at this stage, which is why an empty
    // one is accepted in the next test.
    EXPECT_EQ(release->signature, k_signature_0_7_0);
}

TEST(UpdateManifest, RefusesEachBadFieldWithItsText) {
    const std::string sha(k_test_release_sha256);
    const std::string sig(k_signature_0_7_0);
    const std::string url(k_url);
    struct Case {
        const char* what;
        std::string body;
        const char* error;  // nullptr: accepted
    };
    // Rows with two faults fix the order of the checks: a missing url is reported before a bad
    // version, and a bad version before a foreign url or a bad checksum. The junk row gives its
    // length, 4, because it starts with a zero byte and would otherwise become an empty string.
    // 18446744073709551616 is 2^64, one past what the size can hold. Valid JSON that is not an
    // object counts as having no version, while notes of the wrong type and unknown keys are let
    // through.
    const Case cases[] = {
        {"binary junk", std::string("\x00\xff\x13{", 4), "is not valid JSON"},
        {"cut short", R"({"version": "0.7.0", )", "is not valid JSON"},
        {"not UTF-8", "{\"version\": \"0.7.0\xff\"}", "is not valid JSON"},
        {"empty", "", "is not valid JSON"},
        {"an array", "[1, 2]", "has no \"version\""},
        {"a string", "\"0.7.0\"", "has no \"version\""},
        {"no version", R"({"url": ")" + url + R"(", "sha256": ")" + sha + R"(", "bytes": 1})",
         "has no \"version\""},
        {"version a number",
         R"({"version": 7, "url": ")" + url + R"(", "sha256": ")" + sha + R"(", "bytes": 1})",
         "has no \"version\""},
        {"no url before a bad version", R"({"version": "x", "sha256": ")" + sha + R"(", "bytes": 1})",
         "has no \"url\""},
        {"no sha256", R"({"version": "0.7.0", "url": ")" + url + R"(", "bytes": 1})", "has no \"sha256\""},
        {"no bytes", R"({"version": "0.7.0", "url": ")" + url + R"(", "sha256": ")" + sha + R"("})",
         "has no \"bytes\""},
        {"bytes negative", test_manifest("0.7.0", url, sha, "-1", sig), "has no \"bytes\""},
        {"bytes a fraction", test_manifest("0.7.0", url, sha, "1.5", sig), "has no \"bytes\""},
        {"bytes a string", test_manifest("0.7.0", url, sha, "\"12\"", sig), "has no \"bytes\""},
        {"bytes too large", test_manifest("0.7.0", url, sha, "18446744073709551616", sig),
         "has no \"bytes\""},
        {"two parts", test_manifest("0.7", url, sha, "1", sig), "names a version that is not three numbers"},
        {"four parts", test_manifest("0.7.0.1", url, sha, "1", sig),
         "names a version that is not three numbers"},
        {"version before a foreign url", test_manifest("x", "https://evil.example/a.exe", "zz", "1", sig),
         "names a version that is not three numbers"},
        {"another host", test_manifest("0.7.0", "https://evil.example/orlato.exe", sha, "1", sig),
         "points to a download that is not on the Orlato site"},
        {"a host that begins like the site",
         test_manifest("0.7.0", "https://test.orlato.app.evil.example/a.exe", sha, "1", sig),
         "points to a download that is not on the Orlato site"},
        {"the site without a path", test_manifest("0.7.0", "https://test.orlato.app", sha, "1", sig),
         "points to a download that is not on the Orlato site"},
        {"plain HTTP", test_manifest("0.7.0", "http://test.orlato.app/a.exe", sha, "1", sig),
         "points to a download that is not on the Orlato site"},
        {"63 digits", test_manifest("0.7.0", url, sha.substr(1), "1", sig), "has a malformed checksum"},
        {"65 digits", test_manifest("0.7.0", url, sha + "0", "1", sig), "has a malformed checksum"},
        {"a letter past f", test_manifest("0.7.0", url, "g" + sha.substr(1), "1", sig),
         "has a malformed checksum"},
        {"upper-case digits", test_manifest("0.7.0", url, ascii_upper(sha), "1", sig), nullptr},
        {"no signature", test_manifest("0.7.0", url, sha, "1", ""), nullptr},
        {"notes not a list",
         R"({"version": "0.7.0", "notes": "new", "url": ")" + url + R"(", "sha256": ")" + sha +
             R"(", "bytes": 0, "extra": {"a": 1}})",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto release = read_update_manifest(c.body, k_site);
        if (c.error == nullptr) {
            EXPECT_TRUE(release) << release.error().text;
            continue;
        }
        ASSERT_FALSE(release);
        // The rows hold only the end of each text; the part in front of it is the same for every
        // refusal.
        EXPECT_EQ(release.error().full_text(), "install failed: the update manifest " + std::string(c.error));
    }
}

TEST(UpdateManifest, SignsTheDigestInLowerCaseAndTheVersionAsWritten) {
    // The fields are set directly, so no reading rule applies: the leading space stays in the
    // version, and the ten-digit digest is put into lower case without a length check. Lower case
    // lets a manifest with upper-case digits match the same signature. The size is the largest
    // 64-bit number and must appear in full. Each part ends with a line break, the last one too,
    // and any change to these bytes makes existing signatures fail.
    UpdateRelease release;
    release.version = " v0.7.0";
    release.sha256 = "ABCDEF0123";
    release.bytes = 18446744073709551615u;
    EXPECT_EQ(release_signed_message(release), "OrlatoSetup\n v0.7.0\nabcdef0123\n18446744073709551615\n");
}

}  // namespace
}  // namespace orlato
