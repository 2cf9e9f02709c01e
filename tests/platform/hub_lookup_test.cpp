// Adding models from the hub through the system's real HTTPS stack (libcurl,
// WinHTTP) against a loopback stand-in of the Hugging Face model API
// (tests/programs/hub_server), which answers listings in the hub's public
// shape and serves small model files pinned to a commit: links with blob,
// resolve and tree, a repository of several files, refusals, a listing too
// large to read, a host that cannot be reached, and the add-model tool.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/models/hub/add_model_tool.h"
#include "core/models/hub/custom_models.h"
#include "core/models/hub/resolve_link.h"
#include "core/settings_test_support.h"
#include "platform/network.h"
#include "support/https_test_server.h"
#include "support/log_lines.h"
#include "support/whisper_files.h"

namespace orlato {
namespace {

using testing_support::LogLines;

const std::string k_commit = "5359861c739e955e79d9a303bcbc70fb988958b1";
constexpr std::uint64_t k_model_bytes = 1'200'000;

class HubLookupOverHttps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<testing_support::HttpsTestServer>(ORLATO_TEST_HUB_SERVER);
    }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        ASSERT_TRUE(s_server->started()) << "the hub stand-in did not start";
        m_transport = s_server->trusting_transport();
    }

    static HubSite site() { return HubSite{"https://localhost:" + std::to_string(s_server->https_port())}; }
    HubAccess hub() { return HubAccess{*m_transport, site(), m_log.sink()}; }
    static std::string file_url(std::string_view repository, std::string_view file) {
        return site().site + "/" + std::string(repository) + "/resolve/" + k_commit + "/" + std::string(file);
    }

    static inline std::unique_ptr<testing_support::HttpsTestServer> s_server;
    std::unique_ptr<HttpTransport> m_transport;
    LogLines m_log;
};

TEST_F(HubLookupOverHttps, LinksOfEveryFormLeadToTheFilesPinnedToTheListedCommit) {
    struct Case {
        std::string link;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"https://huggingface.co/test-org/whisper-small/blob/main/ggml-small.en.bin", {"ggml-small.en.bin"}},
        {"hf.co/test-org/whisper-small/resolve/main/ggml-small.en.bin", {"ggml-small.en.bin"}},
        {"https://huggingface.co/test-org/whisper-small/tree/main", {"ggml-small.en.bin"}},
        {"test-org/whisper-small", {"ggml-small.en.bin"}},
        {"\"https://www.huggingface.co/test-org/several\"", {"ggml-base.bin", "ggml-base.en.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Result<std::vector<Candidate>> found = resolve_link(c.link, hub());
        ASSERT_TRUE(found) << found.error().text;
        std::vector<std::string> files;
        for (const Candidate& candidate : *found) {
            files.push_back(candidate.file);
            const std::string repository = c.files.size() > 1 ? "test-org/several" : "test-org/whisper-small";
            EXPECT_EQ(candidate.url, file_url(repository, candidate.file));
            EXPECT_EQ(candidate.repository, repository);
            EXPECT_EQ(candidate.bytes, k_model_bytes);
            ASSERT_TRUE(candidate.sha256);
            EXPECT_EQ(candidate.sha256->size(), 64u);
        }
        EXPECT_EQ(files, c.files);
    }
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(HubLookupOverHttps, RefusalsAndFailuresOfTheHubReachTheUserInItsWords) {
    const std::string k_unreachable =
        "Hugging Face could not be reached. Check the connection and try again.";
    Result<std::uint16_t> closed = free_loopback_port();
    ASSERT_TRUE(closed);
    struct Case {
        std::string link;
        HubSite site;
        std::string message;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"test-org/private", site(), "Hugging Face has no public model test-org/private.", {}},
        {"test-org/gated",
         site(),
         "test-org/gated needs a Hugging Face sign-in. Orlato can use public models only.",
         {}},
        {"test-org/nothing-here", site(), "Hugging Face has no public model test-org/nothing-here.", {}},
        {"test-org/huge",
         site(),
         k_unreachable,
         {"reaching Hugging Face: the repository is too large to list"}},
        {"hf.co/test-org/whisper-small/blob/main/missing.bin",
         site(),
         "test-org/whisper-small has no file missing.bin.",
         {}},
        {"test-org/whisper-small",
         HubSite{"https://127.0.0.1:" + std::to_string(*closed)},
         k_unreachable,
         {"reaching Hugging Face: connecting to the server failed: the server could not be reached"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        LogLines log;
        Result<std::vector<Candidate>> found =
            resolve_link(c.link, HubAccess{*m_transport, c.site, log.sink()});
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().text, c.message);
        EXPECT_EQ(log.lines(), c.logged);
    }
}

TEST_F(HubLookupOverHttps, AddingReadsTheHeaderOfTheFileOnTheHub) {
    test::TempFolder folder;
    CustomModelList list(folder.path() / "models.ini", m_log.sink());
    Result<std::vector<Candidate>> found =
        resolve_link("https://huggingface.co/test-org/whisper-small/blob/main/ggml-small.en.bin", hub());
    ASSERT_TRUE(found) << found.error().text;
    Result<CatalogModel> added = add_custom_model(list, found->front(), hub());
    ASSERT_TRUE(added) << added.error().text;
    EXPECT_EQ(added->id, "custom-ggml-small.en");
    EXPECT_EQ(added->description,
              "Added by you from huggingface.co/test-org/whisper-small. Whisper small, English only.");
    EXPECT_EQ(added->model.url, file_url("test-org/whisper-small", "ggml-small.en.bin"));

    // A PyTorch checkpoint is a candidate when named, and refused once its first bytes are read.
    found = resolve_link("https://huggingface.co/test-org/whisper-small/blob/main/pytorch_model.bin", hub());
    ASSERT_TRUE(found) << found.error().text;
    Result<CatalogModel> refused = add_custom_model(list, found->front(), hub());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "This is a PyTorch model. Orlato needs it converted to ggml (.bin).");
    EXPECT_EQ(list.models().size(), 1u);
}

TEST_F(HubLookupOverHttps, TheToolListsTheFilesOfARepositoryThatHasSeveral) {
    test::TempFolder folder;
    CustomModelList list(folder.path() / "models.ini", m_log.sink());
    std::vector<std::string> lines;
    bool installed = false;
    const AddModelServices services{list, hub(), [&installed](const std::string&) -> Status {
                                        installed = true;
                                        return {};
                                    }};
    Status status = run_add_model_tool("test-org/several", services,
                                       [&lines](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(status) << status.error().text;
    const std::string blob = site().site + "/test-org/several/blob/" + k_commit + "/";
    EXPECT_EQ(lines, (std::vector<std::string>{"this repository has several files; add one with its link:",
                                               "  " + blob + "ggml-base.bin  (1 MB)",
                                               "  " + blob + "ggml-base.en.bin  (1 MB)"}));
    EXPECT_FALSE(installed);
    EXPECT_TRUE(list.models().empty());
}

}  // namespace
}  // namespace orlato
