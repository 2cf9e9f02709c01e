// Downloads through the system's real transport (libcurl, WinHTTP) from the
// loopback HTTPS server of tests/programs/https_server: a stop and a resume
// with "Range", an answer that ends early and the try that completes it, a
// missing file, and the install-model tool installing a catalog model whose
// address points at the server, after which `models` shows it installed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "core/download/download.h"
#include "core/download/install_tool.h"
#include "core/net/https_client.h"
#include "platform/digests.h"
#include "support/https_test_server.h"
#include "support/temp_name.h"
#include "support/whisper_engine_stub.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The route paths below spell this number out again, so change them together. Forty percent of it
// is 120000.
constexpr std::uint64_t k_size = 300000;

std::string pattern(std::size_t size) { return testing_support::https_test_pattern(size); }

std::string read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class DownloadTransport : public ::testing::Test {
protected:
    // The tests of one process share this server and its count of sent bytes, which is why they
    // compare served() before and after a download instead of expecting a fixed total.
    static void SetUpTestSuite() { s_server = std::make_unique<testing_support::HttpsTestServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        // A failed assertion here skips the test body, so no test asks a server that is not
        // running for its port.
        ASSERT_TRUE(s_server->started()) << "the test server did not start";
        m_transport = s_server->trusting_transport();
        fs::create_directories(m_root);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a file that
        // cannot be removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    static std::string https(std::string_view path) {
        return "https://localhost:" + std::to_string(s_server->https_port()) + std::string(path);
    }
    // The digest is taken from the pattern of `bytes` length, so it fits only a route that serves
    // that same pattern at that same length.
    ModelFile file(std::string_view path, std::uint64_t bytes = k_size) const {
        return ModelFile{"ggml-test.bin", https(path), hex_lower(sha256(pattern(bytes))), bytes};
    }
    fs::path destination() const { return m_root / "models" / "ggml-test.bin"; }
    // The callback gets the bytes in place so far and returns whether to go on; the default never
    // stops.
    Status fetch(
        const ModelFile& wanted, DownloadProgress progress = [](std::uint64_t) { return true; }) {
        return download(*m_transport, wanted, destination(), progress);
    }
    // The body bytes the server's download routes have sent so far.
    std::uint64_t served() {
        // The count is fetched over the same transport as the downloads. A failed request or a
        // body that is not a number gives 0.
        HttpRequest request;
        request.url = https("/downloads/served");
        request.connect_timeout = 5s;
        request.answer_timeout = 5s;
        auto response = send_checked(*m_transport, request);
        if (!response) return 0;
        auto body = read_body(*response, 64, 5s);
        return body ? parse_decimal(*body).value_or(0) : 0;
    }

    static inline std::unique_ptr<testing_support::HttpsTestServer> s_server;
    std::unique_ptr<HttpTransport> m_transport;
    fs::path m_root = testing_support::unique_temp_path("orlato-download-");
};

TEST_F(DownloadTransport, AStopAtFortyPercentResumesWithARange) {
    const ModelFile wanted = file("/downloads/file/300000");
    // Turns false at the first report of 120000 bytes or more, which stops the download there.
    Status stopped = fetch(wanted, [](std::uint64_t in_place) { return in_place < k_size * 4 / 10; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text, "the download was stopped");
    // The stop falls wherever a report happens to land, so the kept size is checked against bounds
    // and not one exact number. The part file has to outlive the stop, since the next try builds
    // on it.
    const std::uint64_t kept = fs::file_size(part_path(destination()));
    EXPECT_GE(kept, k_size * 4 / 10);
    EXPECT_LT(kept, k_size);

    const std::uint64_t before = served();
    Status resumed = fetch(wanted);
    ASSERT_TRUE(resumed) << resumed.error().text;
    // Only the missing bytes may cross the wire: with 130000 kept, the server sends 170000 more. A
    // restart from zero would also give the right file, and only this count tells the two apart.
    EXPECT_EQ(served() - before, k_size - kept);
    EXPECT_EQ(read_all(destination()), pattern(k_size));
    EXPECT_FALSE(fs::exists(part_path(destination())));
}

TEST_F(DownloadTransport, AnAnswerThatEndsEarlyIsContinuedByTheNextTry) {
    // This route announces 300000 bytes but ends its first answer after 100000.
    const ModelFile wanted = file("/downloads/cut/300000/100000");
    Status cut = fetch(wanted);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text,
              "the download ended early, at 100000 of 300000 bytes; try again to continue it");

    const std::uint64_t before = served();
    Status again = fetch(wanted);
    ASSERT_TRUE(again) << again.error().text;
    // The other 200000 bytes arrive in one answer, so the route does not cut the continued request
    // short.
    EXPECT_EQ(served() - before, k_size - 100000);
    EXPECT_EQ(read_all(destination()), pattern(k_size));
}

TEST_F(DownloadTransport, AServerThatIgnoresTheRangeStartsOver) {
    const ModelFile wanted = file("/downloads/no-range/300000");
    // Leaves a part file of at least 100000 bytes, so that the next try has something to resume
    // from.
    ASSERT_FALSE(fetch(wanted, [](std::uint64_t in_place) { return in_place < 100000; }));
    const std::uint64_t before = served();
    ASSERT_TRUE(fetch(wanted));
    // The full 300000 bytes are sent again. The comparison below then shows that the old part was
    // not left in front of the new body.
    EXPECT_EQ(served() - before, k_size);
    EXPECT_EQ(read_all(destination()), pattern(k_size));
}

TEST_F(DownloadTransport, AMissingFileGivesTheServersStatus) {
    // The size and digest are only the defaults here, as no file arrives to be held against them.
    const ModelFile wanted = file("/downloads/none");
    Status missing = fetch(wanted);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "the download server answered HTTP 404 for " + wanted.url);
    // The body of an error answer must not end up as the model file.
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(DownloadTransport, InstallModelInstallsACatalogModelAndModelsThenShowsIt) {
    InstallServices services;
    // A borrowed pointer: the fixture owns the transport and destroys it only after the test body,
    // and so after `installs`, is gone.
    services.transport = m_transport.get();
    services.places.system = current_system();
    services.places.local_folder = m_root;
    services.run_program = [](const ChildSpec& spec) { return run_and_capture(spec, k_unpack_limit); };
    services.environment = &process_environment();
    // The engine is in place: on Linux on the PATH, on Windows in its folder.
    testing_support::place_whisper_engine_stub(services.places, m_root);
    // A copy, so pointing it at the test server leaves the catalog itself alone. Its file name is
    // kept, which is why the result is looked for as ggml-base.bin.
    CatalogModel entry = *find_model("whisper-base", services.places.system);
    entry.model.url = https("/downloads/file/300000");
    entry.model.sha256 = hex_lower(sha256(pattern(k_size)));
    entry.model.bytes = k_size;
    const std::vector<CatalogModel> speech = {entry};

    InstallThreads installs(services);
    std::vector<std::string> lines;
    auto print = [&lines](std::string_view line) { lines.emplace_back(line); };
    Settings settings;
    // The capitals differ from the catalog's "whisper-base" on purpose: the name is matched
    // whatever its case.
    Status installed = run_install_model_tool(settings, "Whisper-Base", speech, {}, installs, print, 10ms);
    ASSERT_TRUE(installed) << installed.error().text;
    ASSERT_FALSE(lines.empty());
    // 300000 bytes are less than half a megabyte, so even the total shows as 0 MB.
    EXPECT_EQ(lines.front(), "installing, 0 MB of 0 MB");
    EXPECT_EQ(lines.back(), "installed");
    EXPECT_EQ(read_all(m_root / "models" / "ggml-base.bin"), pattern(k_size));

    lines.clear();
    Status listed = run_models_tool(
        settings, speech, {},
        [&](const CatalogModel& model, bool use_gpu) {
            // Looks in the same places the install wrote to, so the listing depends on what the
            // install left there.
            return is_installed(services.places, model, use_gpu);
        },
        &installs.table(), print);
    ASSERT_TRUE(listed);
    ASSERT_EQ(lines.size(), 1u);
    // The expected line comes from the tool's own formatter, so this checks the entry and its
    // state, not the wording.
    EXPECT_EQ(lines[0], models_tool_line(false, entry, "installed"));

    lines.clear();
    Status unknown = run_install_model_tool(settings, "whisper-huge", speech, {}, installs, print, 10ms);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text, "whisper-huge is not a model; see `orlato models`");
}

}  // namespace
}  // namespace orlato
