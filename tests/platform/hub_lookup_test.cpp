// Adding models from the hub through the system's real HTTPS stack (libcurl,
// WinHTTP) against a loopback stand-in of the Hugging Face model API
// (tests/programs/hub_server), which answers listings in the hub's public
// shape and serves small model files pinned to a commit: links with blob,
// resolve and tree, a repository of several files, refusals, a listing too
// large to read, a host that cannot be reached, and the add-model tool.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/download/install_tool.h"
#include "core/download/add_model_tool.h"
#include "core/models/hub/custom_models.h"
#include "core/models/hub/resolve_link.h"
#include "core/settings/settings_test_support.h"
#include "platform/network.h"
#include "support/https_test_server.h"
#include "support/log_lines.h"
#include "support/whisper_engine_stub.h"
#include "support/whisper_files.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::LogLines;

const std::string k_commit = "5359861c739e955e79d9a303bcbc70fb988958b1";
// The size expected from the listing and, after a download, on disk. The add-model tool prints it
// as 1 MB.
constexpr std::uint64_t k_model_bytes = 1'200'000;

// One server process serves a whole suite, while the transport and the log are new for each test.
class HubLookupOverHttps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<testing_support::HttpsTestServer>(ORLATO_TEST_HUB_SERVER);
    }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that is not there.
        ASSERT_TRUE(s_server->started()) << "the hub stand-in did not start";
        m_transport = s_server->trusting_transport();
    }

    // The port is known only once the server runs, so the address is built on each call rather
    // than kept as a constant.
    static HubSite site() { return HubSite{"https://localhost:" + std::to_string(s_server->https_port())}; }
    // Dereferences m_transport, so it may be called only after SetUp has filled it.
    HubAccess hub() { return HubAccess{*m_transport, site(), m_log.sink()}; }
    // Builds the address a candidate must carry: site, repository, "resolve", the commit, then the
    // file name.
    static std::string file_url(std::string_view repository, std::string_view file) {
        return site().site + "/" + std::string(repository) + "/resolve/" + k_commit + "/" + std::string(file);
    }

    // Static because SetUpTestSuite runs before any fixture object exists. AddModelTool inherits
    // both this pointer and the suite functions, so each suite starts its own server and stops it
    // at its end.
    static inline std::unique_ptr<testing_support::HttpsTestServer> s_server;
    std::unique_ptr<HttpTransport> m_transport;
    LogLines m_log;
};

// The links name the public hosts, yet the expected addresses start with the loopback site: a link
// supplies only the repository and perhaps a file, and HubAccess decides where requests go.
TEST_F(HubLookupOverHttps, LinksOfEveryFormLeadToTheFilesPinnedToTheListedCommit) {
    struct Case {
        std::string link;
        std::vector<std::string> files;
    };
    // The forms differ in scheme, host, path and surrounding quotes. The tree link and the bare
    // repository name no file, so their candidates come from the listing; the last repository
    // yields two.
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
            // Only the last case expects more than one file, so the count tells which repository
            // is meant.
            const std::string repository = c.files.size() > 1 ? "test-org/several" : "test-org/whisper-small";
            EXPECT_EQ(candidate.url, file_url(repository, candidate.file));
            EXPECT_EQ(candidate.repository, repository);
            EXPECT_EQ(candidate.bytes, k_model_bytes);
            // Must stop the test here, because the next line dereferences the optional.
            ASSERT_TRUE(candidate.sha256);
            // A SHA-256 digest is 32 bytes, written as 64 hex digits.
            EXPECT_EQ(candidate.sha256->size(), 64u);
        }
        // Compares the order as well as the names.
        EXPECT_EQ(files, c.files);
    }
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(HubLookupOverHttps, RefusalsAndFailuresOfTheHubReachTheUserInItsWords) {
    // Shared by two cases with different causes. The user reads the same sentence in both, and
    // only the log line tells them apart.
    const std::string k_unreachable =
        "Hugging Face could not be reached. Check the connection and try again.";
    // The last case connects to this port and relies on nobody listening there.
    Result<std::uint16_t> closed = free_loopback_port();
    ASSERT_TRUE(closed);
    struct Case {
        std::string link;
        HubSite site;
        std::string message;
        std::vector<std::string> logged;
    };
    // A private repository and one that does not exist get the same wording, while a gated one is
    // told apart. Refusals log nothing; only the two failures to reach or read the hub do.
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
        // A log for each case keeps the lines of one from showing up in the comparison of the
        // next.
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
    // The id is the file name without .bin, behind "custom-".
    EXPECT_EQ(added->id, "custom-ggml-small.en");
    EXPECT_EQ(added->description,
              "Added by you from huggingface.co/test-org/whisper-small. Whisper small, English only.");
    // The link said main, but the stored address holds the commit, so a later change of the branch
    // does not change which file is downloaded.
    EXPECT_EQ(added->model.url, file_url("test-org/whisper-small", "ggml-small.en.bin"));

    // A PyTorch checkpoint is a candidate when named, and refused once its first bytes are read.
    found = resolve_link("https://huggingface.co/test-org/whisper-small/blob/main/pytorch_model.bin", hub());
    ASSERT_TRUE(found) << found.error().text;
    Result<CatalogModel> refused = add_custom_model(list, found->front(), hub());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "This is a PyTorch model. Orlato needs it converted to ggml (.bin).");
    // The one entry is the model added above; the refused one left no trace in the list.
    EXPECT_EQ(list.models().size(), 1u);
}

TEST_F(HubLookupOverHttps, TheToolListsTheFilesOfARepositoryThatHasSeveral) {
    test::TempFolder folder;
    CustomModelList list(folder.path() / "models.ini", m_log.sink());
    std::vector<std::string> lines;
    bool installed = false;
    // Stands in for the install step and only records that it was called.
    const AddModelServices services{list, hub(), [&installed](const std::string&) -> Status {
                                        installed = true;
                                        return {};
                                    }};
    Status status = run_add_model_tool("test-org/several", services,
                                       [&lines](std::string_view line) { lines.emplace_back(line); });
    // Several candidates are not an error: the tool prints the choices and succeeds without
    // picking one.
    ASSERT_TRUE(status) << status.error().text;
    // The printed links use the blob form, unlike the resolve addresses of the candidates, but are
    // pinned to the same commit.
    const std::string blob = site().site + "/test-org/several/blob/" + k_commit + "/";
    EXPECT_EQ(lines, (std::vector<std::string>{"this repository has several files; add one with its link:",
                                               "  " + blob + "ggml-base.bin  (1 MB)",
                                               "  " + blob + "ggml-base.en.bin  (1 MB)"}));
    EXPECT_FALSE(installed);
    EXPECT_TRUE(list.models().empty());
}

// add-model with one candidate adds it and installs it as install-model
// does: the hub's file through the real download with its listed size and
// digest, a local file by the download's copy. The models tool then lists it.
// A listing whose size or digest lies leaves nothing installed.
class AddModelTool : public HubLookupOverHttps {
protected:
    void SetUp() override {
        // Must come first, since it creates the transport whose address is stored next. The base
        // class owns that transport, so it outlives m_installs, which belongs to this class.
        HubLookupOverHttps::SetUp();
        m_services.transport = m_transport.get();
        m_services.places.system = current_system();
        m_services.places.local_folder = m_folder.path() / "local";
        // Dereferences local_folder, so the folder has to be set before this line.
        testing_support::place_whisper_engine_stub(m_services.places, *m_services.places.local_folder);
        // Comes last, once the services are filled in.
        m_installs = std::make_unique<InstallThreads>(m_services);
    }
    // Built anew from the list on each call, so a model added a moment ago is included.
    std::vector<CatalogModel> speech() {
        std::vector<CatalogModel> models;
        for (const CustomModel& model : m_list.models()) models.push_back(custom_catalog_entry(model));
        return models;
    }
    Status add_model(std::string_view link) {
        // The callback runs after the tool has added the model. It calls speech() at that point,
        // because a catalog made earlier would lack the new id.
        const AddModelServices services{m_list, hub(), [this](const std::string& id) {
                                            return run_install_model_tool(m_settings, id, speech(), {},
                                                                          *m_installs, print(), 20ms);
                                        }};
        return run_add_model_tool(link, services, print());
    }
    // Returns the last line the models tool prints, so the id must be that of the model listed
    // last. Selecting the model first gives its line the leading star.
    std::string listed(const std::string& id) {
        std::vector<CatalogModel> models = speech();
        // The tool prints into m_lines too. Saving and restoring them lets a test go on checking
        // the output of add_model afterwards.
        std::vector<std::string> before = m_lines;
        m_settings.model = id;
        Status status = run_models_tool(
            m_settings, models, {},
            [this](const CatalogModel& entry, bool gpu) {
                return is_installed(m_services.places, entry, gpu);
            },
            &m_installs->table(), print());
        EXPECT_TRUE(status);
        std::string line = m_lines.back();
        m_lines = before;
        return line;
    }
    PrintLine print() {
        // Copies the text, as a string_view need not stay valid after the call.
        return [this](std::string_view line) { m_lines.emplace_back(line); };
    }
    fs::path custom_folder() const { return *m_services.places.local_folder / "models" / "custom"; }

    // Declared before m_list, whose initializer uses its path, and therefore also destroyed after
    // it.
    test::TempFolder m_folder;
    CustomModelList m_list{m_folder.path() / "data" / "models.ini", {}};
    InstallServices m_services;
    std::unique_ptr<InstallThreads> m_installs;
    // The lambda lets the defaults be changed before the member is initialised.
    Settings m_settings = [] {
        Settings settings = default_settings();
        settings.provider = Provider::Local;
        return settings;
    }();
    std::vector<std::string> m_lines;
};

TEST_F(AddModelTool, AHubFileIsDownloadedIntoTheModelsFolderAndListedAsInstalled) {
    Status added = add_model("https://huggingface.co/test-org/whisper-small/blob/main/ggml-small.en.bin");
    ASSERT_TRUE(added) << added.error().text;
    // Two lines at least, so that the first and the last checked below are different ones. What is
    // printed between them is left open.
    ASSERT_GE(m_lines.size(), 2u);
    EXPECT_EQ(m_lines.front(), "added ggml-small.en as custom-ggml-small.en");
    EXPECT_EQ(m_lines.back(), "installed");
    const fs::path file = custom_folder() / "ggml-small.en.bin";
    ASSERT_EQ(fs::file_size(file), k_model_bytes);
    // Reads the header back from the downloaded file, which checks its content and not just its
    // size.
    Result<WhisperHeader> header = read_file_header(file);
    ASSERT_TRUE(header) << header.error().text;
    EXPECT_EQ(about_text(*header), "Whisper small, English only");
    EXPECT_EQ(listed("custom-ggml-small.en"),
              "* custom-ggml-small.en         ggml-small.en                      installed");
}

TEST_F(AddModelTool, ALocalFileIsCopiedIntoTheModelsFolderAndListedAsInstalled) {
    // The space and capitals show how names are derived: "My Base" stays as the displayed name,
    // while the id becomes custom-my-base and the file my-base.bin.
    const fs::path picked = m_folder.path() / "picked" / "My Base.bin";
    testing_support::write_file(picked, testing_support::whisper_header_bytes({}) + std::string(5000, 'm'));
    // The quotes are part of the input, so the tool has to strip them before it looks for the
    // file.
    Status added = add_model("\"" + picked.string() + "\"");
    ASSERT_TRUE(added) << added.error().text;
    EXPECT_EQ(m_lines.front(), "added My Base as custom-my-base");
    EXPECT_EQ(m_lines.back(), "installed");
    // Also shows that the picked file is still there, since file_size throws for a missing one.
    EXPECT_EQ(fs::file_size(custom_folder() / "my-base.bin"), fs::file_size(picked));
    EXPECT_EQ(listed("custom-my-base"),
              "* custom-my-base               My Base                            installed");
}

TEST_F(AddModelTool, AListingWhoseSizeOrDigestLiesLeavesNothingInstalled) {
    struct Case {
        std::string link;
        std::string id;
        // Only the start is compared, because the digests that follow in the first message are not
        // spelled out here.
        std::string error_start;
    };
    // The order matters. The first model stays in the list although its install fails, so the
    // second one, with the same base name, gets the suffix -2. Its listing promises 1000 bytes
    // more than arrive.
    const Case cases[] = {
        {"test-org/lying", "custom-ggml-tiny",
         "ggml-tiny.bin failed its integrity check and was deleted (expected SHA-256 "},
        {"test-org/short", "custom-ggml-tiny-2", "the download ended early, at 1200000 of 1201000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Status added = add_model(c.link);
        ASSERT_FALSE(added);
        EXPECT_TRUE(added.error().text.starts_with(c.error_start)) << added.error().text;
        // The entry is still in the list but does not count as installed.
        EXPECT_FALSE(is_installed(m_services.places, custom_catalog_entry(m_list.models().back()), false));
        EXPECT_EQ(m_list.models().back().id, c.id);
        // The reason comes from the install table that listed() hands to the models tool.
        EXPECT_TRUE(listed(c.id).ends_with(" failed: " + added.error().text)) << listed(c.id);
    }
    // Neither failed download may leave a file under its final name.
    EXPECT_FALSE(fs::exists(custom_folder() / "ggml-tiny.bin"));
    EXPECT_FALSE(fs::exists(custom_folder() / "ggml-tiny-2.bin"));
}

}  // namespace
}  // namespace orlato
