// resolve_link against a scripted hub: the listing request it sends, how
// each answer is judged, and which files of a repository become candidates.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/path_text.h"
#include "core/models/hub/hub_listing.h"
#include "core/models/hub/resolve_link.h"
#include "core/settings/settings_test_support.h"
#include "fakes/fake_http_transport.h"
#include "support/log_lines.h"
#include "support/whisper_files.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::LogLines;

const std::string k_sha = "5359861c739e955e79d9a303bcbc70fb988958b1";
const std::string k_digest(64, 'c');

json sibling(std::string name, std::uint64_t size, bool lfs = true) {
    json file{{"rfilename", std::move(name)}, {"blobId", "0123"}};
    if (lfs) {
        file["size"] = size;
        file["lfs"] = {{"sha256", std::string(64, 'C')}, {"size", size}, {"pointerSize", 134}};
    } else {
        file["size"] = size;
    }
    return file;
}

std::string listing(const json& siblings, const std::string& sha = k_sha) {
    return json{{"_id", "66"}, {"id", "o/n"}, {"sha", sha}, {"private", false}, {"siblings", siblings}}
        .dump();
}

FakeHttpOutcome answer(std::uint32_t status, std::vector<std::string> pieces = {}) {
    FakeHttpOutcome outcome;
    outcome.status = status;
    outcome.pieces = std::move(pieces);
    return outcome;
}

class HubLookup : public testing::Test {
protected:
    Result<std::vector<Candidate>> resolve(std::string_view text) {
        return resolve_link(text, HubAccess{m_transport, HubSite{}, m_log.sink()});
    }
    std::vector<std::string> files(const Result<std::vector<Candidate>>& found) {
        std::vector<std::string> names;
        if (found) {
            for (const Candidate& candidate : *found) names.push_back(candidate.file);
        }
        return names;
    }

    FakeHttpTransport m_transport;
    LogLines m_log;
};

TEST_F(HubLookup, AsksTheListingOfTheRevisionAndPinsAddressesToItsCommit) {
    m_transport.script(answer(200, {listing(json::array({sibling("ggml-base.en.bin", 147'964'211)}))}));
    Result<std::vector<Candidate>> found = resolve("https://huggingface.co/o/n/blob/v1.0/ggml-base.en.bin");
    ASSERT_TRUE(found) << found.error().text;

    ASSERT_EQ(m_transport.calls().size(), 1u);
    const HttpTransportRequest& sent = m_transport.calls()[0].request;
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.host, "huggingface.co");
    EXPECT_EQ(sent.port, 443);
    EXPECT_TRUE(sent.secure);
    EXPECT_EQ(sent.path, "/api/models/o/n/revision/v1.0?blobs=true");
    EXPECT_EQ(sent.header_block, "");
    EXPECT_EQ(sent.connect_timeout_ms, 20'000u);
    EXPECT_EQ(sent.answer_timeout_ms, 20'000u);

    const Candidate expected{
        "ggml-base.en.bin", "https://huggingface.co/o/n/resolve/" + k_sha + "/ggml-base.en.bin",
        k_digest,           "o/n",
        std::nullopt,       147'964'211};
    EXPECT_EQ(*found, std::vector<Candidate>{expected});

    m_transport.script(answer(200, {listing(json::array({sibling("ggml-base.en.bin", 147'964'211)}))}));
    ASSERT_TRUE(resolve("hf.co/o/n"));
    EXPECT_EQ(m_transport.calls()[1].request.path, "/api/models/o/n/revision/main?blobs=true");
}

TEST_F(HubLookup, OffersTheWhisperFilesOfARepositorySortedByName) {
    struct Case {
        const char* what;
        json siblings;
        std::string link;
        std::vector<std::string> files;  // empty: the message below
        std::string_view message;
    };
    const Case cases[] = {
        {"several .bin files",
         json::array({sibling("ggml-small.bin", 487'601'967), sibling("README.md", 900, false),
                      sibling("ggml-base.bin", 147'951'465), sibling("pytorch_model.bin", 290'403'936),
                      sibling("models/GGML-TINY.BIN", 77'691'713), sibling("vocab.bin", 999'999),
                      sibling("training_args.bin", 5'000'000), sibling("optimizer.bin", 5'000'000),
                      sibling("scheduler.bin", 5'000'000), sibling("rng_state.bin", 5'000'000),
                      sibling("adapter_model.bin", 5'000'000),
                      sibling("pytorch_model-00001-of-00002.bin", 5'000'000),
                      sibling("exactly-a-million.bin", 1'000'000)}),
         "o/n",
         {"ggml-base.bin", "ggml-small.bin", "models/GGML-TINY.BIN"},
         ""},
        {"a size only without Git LFS",
         json::array({sibling("ggml-base.bin", 147'951'465, false)}),
         "o/n",
         {"ggml-base.bin"},
         ""},
        {"a tree link",
         json::array({sibling("a.bin", 2'000'000), sibling("b.bin", 2'000'000)}),
         "hf.co/o/n/tree/main",
         {"a.bin", "b.bin"},
         ""},
        {"a named file, whatever it is",
         json::array({sibling("model.gguf", 1'000), sibling("a.bin", 2'000'000)}),
         "hf.co/o/n/blob/main/model.gguf",
         {"model.gguf"},
         ""},
        {"a named file in a folder",
         json::array({sibling("q/a.bin", 2'000'000)}),
         "hf.co/o/n/resolve/main/q/a.bin",
         {"q/a.bin"},
         ""},
        {"a named file that is not there",
         json::array({sibling("a.bin", 2'000'000)}),
         "hf.co/o/n/blob/main/b.bin",
         {},
         "o/n has no file b.bin."},
        {"a named file without a size",
         json::array({json{{"rfilename", "a.bin"}}}),
         "hf.co/o/n/blob/main/a.bin",
         {},
         "o/n has no file a.bin."},
        {"GGUF only",
         json::array({sibling("whisper-base-q8.GGUF", 80'000'000), sibling("pytorch_model.bin", 5'000'000)}),
         "o/n",
         {},
         "This model is in GGUF format. Orlato runs Whisper models in ggml (.bin)."},
        {"safetensors only",
         json::array({sibling("model.safetensors", 290'000'000)}),
         "o/n",
         {},
         "This model is not converted to ggml. Look for a version with a .bin file."},
        {"a PyTorch checkpoint only",
         json::array({sibling("pytorch_model.bin", 290'000'000)}),
         "o/n",
         {},
         "This model is not converted to ggml. Look for a version with a .bin file."},
        {"a .pt file",
         json::array({sibling("tiny.pt", 75'000'000)}),
         "o/n",
         {},
         "This model is not converted to ggml. Look for a version with a .bin file."},
        {"nothing of use",
         json::array({sibling("README.md", 900), sibling("config.json", 2'000)}),
         "o/n",
         {},
         "This repository has no Whisper model in ggml format (.bin)."},
        {"no files", json::array(), "o/n", {}, "This repository has no Whisper model in ggml format (.bin)."},
        {"names that are no path in the repository",
         json::array({sibling("../escape.bin", 2'000'000), sibling("/root.bin", 2'000'000),
                      sibling("a//b.bin", 2'000'000), sibling("a\\b.bin", 2'000'000),
                      sibling("a\nb.bin", 2'000'000), sibling("ok.bin", 2'000'000)}),
         "o/n",
         {"ok.bin"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_transport.script(answer(200, {listing(c.siblings)}));
        Result<std::vector<Candidate>> found = resolve(c.link);
        if (c.files.empty()) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().text, c.message);
            EXPECT_EQ(found.error().kind, ErrorKind::Install);
        } else {
            ASSERT_TRUE(found) << found.error().text;
            EXPECT_EQ(files(found), c.files);
        }
    }
}

TEST_F(HubLookup, SaysWhatTheHubAnsweredAndLogsWhyItCouldNotBeReached) {
    const std::string k_unreachable =
        "Hugging Face could not be reached. Check the connection and try again.";
    const std::string k_unreadable = "Hugging Face sent an answer Orlato cannot read";
    FakeHttpOutcome refused;
    refused.failure = HttpFailure{HttpStep::Connecting, HttpFailureKind::CannotConnect};
    FakeHttpOutcome lost = answer(200, {"{\"sha\":"});
    lost.read_failure = HttpFailure{HttpStep::Receiving, HttpFailureKind::ConnectionLost};
    json many = json::array();
    for (int i = 0; i < 30'000; ++i) many.push_back(sibling("file-" + std::to_string(i) + ".bin", 2'000'000));
    const std::string huge = listing(many);
    ASSERT_GT(huge.size(), 4'194'304u);
    std::string just_fits = listing(json::array({sibling("a.bin", 2'000'000)}));
    just_fits.insert(just_fits.size() - 1,
                     ",\"pad\":\"" + std::string(4'194'304 - just_fits.size() - 9, 'x') + "\"");
    ASSERT_EQ(just_fits.size(), 4'194'304u);
    struct Case {
        const char* what;
        FakeHttpOutcome outcome;
        std::string message;
        std::string logged;  // empty: nothing
    };
    const Case cases[] = {
        {"401", answer(401), "Hugging Face has no public model o/n.", ""},
        {"404", answer(404), "Hugging Face has no public model o/n.", ""},
        {"403", answer(403), "o/n needs a Hugging Face sign-in. Orlato can use public models only.", ""},
        {"500", answer(500), "Hugging Face answered HTTP 500. Try again later.", ""},
        {"301", answer(301), "Hugging Face answered HTTP 301. Try again later.", ""},
        {"no connection", refused, k_unreachable,
         "reaching Hugging Face: connecting to the server failed: the server could not be reached"},
        {"lost midway", lost, k_unreachable,
         "reaching Hugging Face: receiving the answer failed: the connection was lost"},
        {"a listing over 4 MiB", answer(200, {huge}), k_unreachable,
         "reaching Hugging Face: the repository is too large to list"},
        {"not JSON", answer(200, {"<html>rate limited</html>"}), k_unreadable, ""},
        {"an array", answer(200, {"[]"}), k_unreadable, ""},
        {"no sha", answer(200, {R"({"siblings":[]})"}), k_unreadable, ""},
        {"a short sha", answer(200, {listing(json::array(), "5359861c")}), k_unreadable, ""},
        {"a sha that is not hexadecimal", answer(200, {listing(json::array(), std::string(40, 'g'))}),
         k_unreadable, ""},
        {"a sha that would change the address",
         answer(200, {listing(json::array(), "../../../../../../../../../../..x")}), k_unreadable, ""},
        {"siblings that are no array", answer(200, {R"({"sha":")" + k_sha + R"(","siblings":{}})"}),
         k_unreadable, ""},
        {"nested too deep", answer(200, {std::string(100'000, '[') + std::string(100'000, ']')}),
         k_unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines log;
        m_transport.script(c.outcome);
        Result<std::vector<Candidate>> found =
            resolve_link("o/n", HubAccess{m_transport, HubSite{}, log.sink()});
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().text, c.message);
        EXPECT_EQ(found.error().kind, ErrorKind::Install);
        EXPECT_EQ(log.lines(),
                  c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
    }
    m_transport.script(answer(200, {just_fits}));
    EXPECT_EQ(files(resolve("o/n")), std::vector<std::string>{"a.bin"});
}

TEST_F(HubLookup, ReadsSizesAndDigestsOnlyWhereTheyAreWhatTheySay) {
    const json siblings = json::array({
        json{{"rfilename", "lfs.bin"},
             {"size", 1},
             {"lfs", {{"size", 2'000'000}, {"sha256", std::string(64, 'A')}}}},
        json{{"rfilename", "short-digest.bin"}, {"size", 2'000'000}, {"lfs", {{"sha256", "abc"}}}},
        json{{"rfilename", "odd-digest.bin"},
             {"size", 2'000'000},
             {"lfs", {{"sha256", std::string(64, 'z')}}}},
        json{{"rfilename", "negative.bin"}, {"size", -2'000'000}},
        json{{"rfilename", "fraction.bin"}, {"size", 2'000'000.5}},
        json{{"rfilename", "text-size.bin"}, {"size", "2000000"}},
        json{{"rfilename", 7}, {"size", 2'000'000}},
        json{{"size", 2'000'000}},
        "not an object",
    });
    Result<HubListing> read = parse_hub_listing(listing(siblings));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sha, k_sha);
    const std::vector<HubSibling> expected = {
        {"lfs.bin", 2'000'000, std::string(64, 'a')},
        {"short-digest.bin", 2'000'000, std::nullopt},
        {"odd-digest.bin", 2'000'000, std::nullopt},
    };
    EXPECT_EQ(read->siblings, expected);
}

TEST_F(HubLookup, ALocalPathIsNeverSentToTheHub) {
    const std::string missing =
        (std::filesystem::temp_directory_path() / "orlato-no-such-model.bin").string();
    for (const std::string& text : {missing, "\"" + missing + "\"", std::string("  ") + missing + " "}) {
        SCOPED_TRACE(text);
        Result<std::vector<Candidate>> found = resolve(text);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().text, "There is no such file on this PC.");
    }
    Result<std::vector<Candidate>> folder = resolve(std::filesystem::temp_directory_path().string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, "There is no such file on this PC.");
    EXPECT_TRUE(m_transport.calls().empty());
}

// A name that exists where the program runs is a local file, kept with the
// full path the system makes of it, so that the address still names the
// file when the program later runs from elsewhere.
TEST_F(HubLookup, ARelativeNameThatExistsIsTakenWithItsFullPath) {
    test::TempFolder folder;
    testing_support::write_file(folder.path() / "owner" / "ggml-tiny.bin",
                                testing_support::whisper_header_bytes({51'865, 384, 4, 4}));
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    Result<std::vector<Candidate>> found = resolve("owner/./ggml-tiny.bin");
    fs::current_path(before);
    ASSERT_TRUE(found) << found.error().text;
    ASSERT_EQ(found->size(), 1u);
    const std::string full =
        path_to_utf8(fs::absolute(folder.path() / "owner" / "ggml-tiny.bin").lexically_normal());
    EXPECT_EQ(found->front().file, full);
    EXPECT_EQ(found->front().url, "file:" + full);
    EXPECT_EQ(found->front().bytes, 48u);
    EXPECT_EQ(found->front().repository, std::nullopt);
    EXPECT_EQ(found->front().sha256, std::nullopt);
    EXPECT_TRUE(m_transport.calls().empty());
}

}  // namespace
}  // namespace orlato
