// The update check through the system's real transport (libcurl, WinHTTP)
// against the loopback server of tests/programs/https_server, which serves
// each case's manifest from a file the test writes: a signed release is
// accepted and the tool names it, a missing manifest means up to date, and
// the client's own limits (the size of the answer, no redirect to plain
// HTTP) reach the user with their words.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/update/update_check.h"
#include "support/https_server_fixture.h"
#include "support/update_test_key.h"

namespace orlato {
namespace {

using testing_support::k_signature_0_7_0;
using testing_support::k_test_release_bytes;
using testing_support::k_test_release_sha256;
using testing_support::test_manifest;
using testing_support::test_update_source;

class UpdateCheckOverHttps : public testing_support::HttpsServerFixture {
protected:
    // The site of one case: the server serves its manifest from
    // updates/<name>.json.
    static UpdateSource site(const std::string& name) {
        return test_update_source("https://127.0.0.1:" + std::to_string(s_server->https_port()) +
                                  "/updates/" + name);
    }
    static void publish(const std::string& name, const std::string& manifest) {
        const std::filesystem::path folder = s_server->folder() / "updates";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (name + ".json"), std::ios::binary) << manifest;
    }
    static std::string signed_manifest(const std::string& name) {
        return test_manifest("0.7.0", site(name).site + "/orlato-0.7.0.exe", k_test_release_sha256,
                             std::to_string(k_test_release_bytes), k_signature_0_7_0);
    }
};

TEST_F(UpdateCheckOverHttps, ASignedReleaseIsFoundAndTheToolNamesIt) {
    publish("signed", signed_manifest("signed"));
    UpdateCheckResult found = fetch_update_release(*m_transport, site("signed"));
    ASSERT_TRUE(found) << found.error().full_text();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "0.7.0");
    EXPECT_EQ((*found)->notes, (std::vector<std::string>{"Faster start", "Fixes"}));
    EXPECT_EQ((*found)->url, site("signed").site + "/orlato-0.7.0.exe");

    std::vector<std::string> lines;
    Status ran = run_check_update_tool(*m_transport, site("signed"),
                                       [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(ran) << ran.error().full_text();
    EXPECT_EQ(lines, std::vector<std::string>{"version 0.7.0 is available (48 MB); you have 0.6.5"});
}

TEST_F(UpdateCheckOverHttps, NoManifestIsUpToDate) {
    UpdateCheckResult found = fetch_update_release(*m_transport, site("unpublished"));
    ASSERT_TRUE(found) << found.error().full_text();
    EXPECT_FALSE(found->has_value());
}

TEST_F(UpdateCheckOverHttps, TheClientsLimitsAreTheChecksErrors) {
    // Valid JSON, but one byte more than a manifest may have.
    std::string large = signed_manifest("large");
    large.insert(1, k_update_manifest_limit + 1 - large.size(), ' ');
    ASSERT_EQ(large.size(), k_update_manifest_limit + 1);
    publish("large", large);
    publish("signed", signed_manifest("signed"));
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"large", "install failed: checking for updates failed: the answer is too large"},
        {"to-http",
         "install failed: checking for updates failed: waiting for the answer failed: the server redirected "
         "to an "
         "address that is not HTTPS"},
    };
    for (const Case& c : cases) {
        UpdateCheckResult found = fetch_update_release(*m_transport, site(c.name));
        ASSERT_FALSE(found) << c.name;
        EXPECT_EQ(found.error().full_text(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace orlato
