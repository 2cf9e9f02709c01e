// The list of added models in models.ini: adding candidates (with the
// header read from the hub where it is not known), names, slugs and unique
// ids, the file written on every change and read once per run, and a save
// that fails.

#include "core/models/hub/custom_models.h"

#include <gtest/gtest.h>

#include "core/models/hub/custom_models.h"
#include "core/download/models_tool.h"
#include "core/settings/settings_test_support.h"
#include "fakes/fake_http_transport.h"
#include "platform/files.h"
#include "support/log_lines.h"
#include "support/whisper_engine_stub.h"
#include "support/whisper_files.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;
using testing_support::LogLines;
using testing_support::whisper_header_bytes;
using testing_support::write_file;

const std::string k_sha = "5359861c739e955e79d9a303bcbc70fb988958b1";

Candidate hub_candidate(std::string file, std::string repository = "owner/whisper-small") {
    Candidate candidate;
    candidate.url = "https://huggingface.co/" + repository + "/resolve/" + k_sha + "/" + file;
    candidate.file = std::move(file);
    candidate.sha256 = std::string(64, 'b');
    candidate.repository = std::move(repository);
    candidate.bytes = 487'601'967;
    return candidate;
}

Candidate local_candidate(std::string path, WhisperHeader header = {51'865, 512, 6}) {
    Candidate candidate;
    candidate.file = path;
    candidate.url = "file:" + path;
    candidate.header = header;
    candidate.bytes = 147'951'465;
    return candidate;
}

FakeHttpOutcome header_answer(std::uint32_t status, std::string bytes) {
    FakeHttpOutcome outcome;
    outcome.status = status;
    outcome.pieces = {std::move(bytes)};
    return outcome;
}

std::string file_text(const fs::path& path) {
    auto contents = read_file_contents(path);
    return contents ? *contents : std::string("(missing)");
}

class CustomModels : public testing::Test {
protected:
    fs::path ini() const { return m_folder.path() / "data" / "models.ini"; }
    Result<CatalogModel> add(CustomModelList& list, const Candidate& candidate) {
        return add_custom_model(list, candidate, HubAccess{m_transport, HubSite{}, m_log.sink()});
    }

    test::TempFolder m_folder;
    FakeHttpTransport m_transport;
    LogLines m_log;
    CustomModelList m_list{ini(), m_log.sink()};
};

TEST_F(CustomModels, AnAddedHubFileReadsItsHeaderWithARangeAndBecomesAWhisperEntry) {
    // A server that ignores the range sends the whole file; only the header is read.
    m_transport.script(
        header_answer(200, whisper_header_bytes({51'864, 768, 12, 12}) + std::string(100'000, 'x')));
    Result<CatalogModel> added = add(m_list, hub_candidate("models/ggml-small.en.bin"));
    ASSERT_TRUE(added) << added.error().text;

    ASSERT_EQ(m_transport.calls().size(), 1u);
    const HttpTransportRequest& sent = m_transport.calls()[0].request;
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/owner/whisper-small/resolve/" + k_sha + "/models/ggml-small.en.bin");
    EXPECT_EQ(sent.header_block, "Range: bytes=0-47\r\n");
    EXPECT_EQ(sent.connect_timeout_ms, 20'000u);
    EXPECT_EQ(sent.answer_timeout_ms, 20'000u);

    CatalogModel expected;
    expected.id = "custom-ggml-small.en";
    expected.name = "ggml-small.en";
    expected.description =
        "Added by you from huggingface.co/owner/whisper-small. Whisper small, English only.";
    expected.languages_label = "Custom, English only";
    expected.language_codes = "en";
    expected.model = ModelFile{"custom/ggml-small.en.bin", hub_candidate("models/ggml-small.en.bin").url,
                               std::string(64, 'b'), 487'601'967};
    expected.engine = EngineKind::Whisper;
    expected.provider = Provider::Local;
    EXPECT_EQ(*added, expected);
    EXPECT_EQ(file_text(ini()),
              "# Speech models added in Orlato settings.\n\n"
              "[custom-ggml-small.en]\n"
              "name = ggml-small.en\n"
              "file = custom/ggml-small.en.bin\n"
              "url = " +
                  expected.model.url +
                  "\n"
                  "sha256 = " +
                  std::string(64, 'b') +
                  "\n"
                  "bytes = 487601967\n"
                  "from = owner/whisper-small\n"
                  "english_only = true\n"
                  "about = Whisper small, English only\n");

    // A second run reads the same entry back.
    CustomModelList again(ini(), m_log.sink());
    ASSERT_EQ(again.models().size(), 1u);
    EXPECT_EQ(custom_catalog_entry(again.models()[0]), expected);
}

TEST_F(CustomModels, ALocalFileNeedsNoRequestAndSaysItCameFromThisPc) {
    Result<CatalogModel> added = add(m_list, local_candidate("/home/me/Models/ggml-model.bin"));
    ASSERT_TRUE(added) << added.error().text;
    EXPECT_TRUE(m_transport.calls().empty());
    EXPECT_EQ(added->id, "custom-ggml-model");
    EXPECT_EQ(added->name, "ggml-model");
    EXPECT_EQ(added->description, "Added by you from this PC. Whisper base, 99 languages.");
    EXPECT_EQ(added->languages_label, "Custom");
    EXPECT_EQ(added->language_codes, std::nullopt);
    EXPECT_EQ(added->model.url, "file:/home/me/Models/ggml-model.bin");
    EXPECT_EQ(added->model.sha256, "");
    EXPECT_EQ(m_list.models().at(0).from, "");
}

TEST_F(CustomModels, TheSameAddressTwiceGivesTheFirstEntryAndWritesNothing) {
    ASSERT_TRUE(add(m_list, local_candidate("/m/a.bin")));
    fs::remove(ini());
    Result<CatalogModel> again = add(m_list, local_candidate("/m/a.bin", {51'864, 384, 4}));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, "custom-a");
    EXPECT_EQ(again->languages_label, "Custom");
    EXPECT_FALSE(fs::exists(ini()));
    EXPECT_EQ(m_list.models().size(), 1u);
}

TEST_F(CustomModels, NamesThatGiveTheSameSlugGetNumberedIds) {
    const std::vector<std::string> paths = {"/m/Base.bin", "/n/base.bin", "/o/BASE!.bin", "/p/base.bin"};
    std::vector<std::string> ids, files;
    for (const std::string& path : paths) {
        Result<CatalogModel> added = add(m_list, local_candidate(path));
        ASSERT_TRUE(added) << added.error().text;
        ids.push_back(added->id);
        files.push_back(added->model.file);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{"custom-base", "custom-base-2", "custom-base-3", "custom-base-4"}));
    EXPECT_EQ(files, (std::vector<std::string>{"custom/base.bin", "custom/base-2.bin", "custom/base-3.bin",
                                               "custom/base-4.bin"}));
    EXPECT_EQ(CustomModelList(ini(), {}).models(), m_list.models());
}

TEST(CustomModelNaming, NamesComeFromTheFileOrTheRepositoryAndSlugsAreSafeFileNames) {
    struct Case {
        std::string file;
        std::optional<std::string> repository;
        std::string name;
        std::string slug;
    };
    const Case cases[] = {
        {"ggml-small.en.bin", "o/whisper-small", "ggml-small.en", "ggml-small.en"},
        {"models/ggml-model.bin", "o/whisper-small-sl", "whisper-small-sl", "whisper-small-sl"},
        {"ggml_model.bin", "o/Whisper Tiny", "Whisper Tiny", "whisper-tiny"},
        {"Model.bin", "o/n", "n", "n"},
        {"ggml-model-q5_0.bin", "o/whisper-medium", "whisper-medium", "whisper-medium"},
        {"ggml-modelx.bin", "o/n", "ggml-modelx", "ggml-modelx"},
        {".bin", "o/tiny", "tiny", "tiny"},
        {"C:\\Users\\me\\ggml-model.bin", std::nullopt, "ggml-model", "ggml-model"},
        {"/home/me/.bin", std::nullopt, "Custom model", "custom-model"},
        {"/home/me/ noisy  name .bin", std::nullopt, "noisy  name", "noisy-name"},
        {"/home/me/Modèle suisse.bin", std::nullopt, "Modèle suisse", "mod-le-suisse"},
        {"/home/me/--..name..--.bin", std::nullopt, "--..name..--", "name"},
        {"/home/me/a...b.bin", std::nullopt, "a...b", "a.b"},
        {"/home/me/!!!.bin", std::nullopt, "!!!", "model"},
        {"/home/me/line\nbreak.bin", std::nullopt, "line break", "line-break"},
        {"/home/me/" + std::string(47, 'a') + ".b.bin", std::nullopt, std::string(47, 'a') + ".b",
         std::string(47, 'a')},
        {"/home/me/" + std::string(60, 'x') + ".bin", std::nullopt, std::string(60, 'x'),
         std::string(48, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = custom_model_name(c.file, c.repository);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(custom_model_slug(name), c.slug);
    }
}

TEST_F(CustomModels, AFileThatIsNoWhisperModelOrCannotBeFetchedIsNotAdded) {
    FakeHttpOutcome refused;
    refused.failure = HttpFailure{HttpStep::Connecting, HttpFailureKind::TimedOut};
    struct Case {
        const char* what;
        FakeHttpOutcome outcome;
        std::string message;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"GGUF",
         header_answer(206, "GGUF\x03" + std::string(43, '\0')),
         "This is a GGUF file. Orlato runs Whisper models in ggml (.bin).",
         {}},
        {"a short answer",
         header_answer(206, whisper_header_bytes({}).substr(0, 40)),
         "This is not a Whisper model in ggml format (.bin).",
         {}},
        {"404", header_answer(404, ""), "Hugging Face answered HTTP 404 for the file. Try again later.", {}},
        {"a redirect left unfollowed",
         header_answer(302, ""),
         "Hugging Face answered HTTP 302 for the file. Try again later.",
         {}},
        {"no connection",
         refused,
         "Hugging Face could not be reached. Check the connection and try again.",
         {"reaching Hugging Face: connecting to the server failed: the server took too long to answer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines log;
        m_transport.script(c.outcome);
        Result<CatalogModel> added = add_custom_model(m_list, hub_candidate("model.gguf"),
                                                      HubAccess{m_transport, HubSite{}, log.sink()});
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().text, c.message);
        EXPECT_EQ(added.error().kind, ErrorKind::Install);
        EXPECT_EQ(log.lines(), c.logged);
    }
    EXPECT_TRUE(m_list.models().empty());
    EXPECT_FALSE(fs::exists(ini()));
}

TEST_F(CustomModels, AFailedSaveLeavesTheListAsItWas) {
    ASSERT_TRUE(add(m_list, local_candidate("/m/first.bin")));
    const std::string before = file_text(ini());
    // The folder of models.ini replaced by a file: no sibling can be written there.
    CustomModelList blocked(m_folder.path() / "blocker" / "models.ini", m_log.sink());
    write_file(m_folder.path() / "blocker", "a file where the folder should be");
    Result<CatalogModel> added = add(blocked, local_candidate("/m/second.bin"));
    ASSERT_FALSE(added);
    const std::string prefix = "The list of models could not be saved: ";
    ASSERT_TRUE(added.error().text.starts_with(prefix)) << added.error().text;
    const std::string reason = added.error().text.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    // Its load found no folder either, and said so.
    ASSERT_FALSE(m_log.lines().empty());
    EXPECT_EQ(m_log.lines().back(), "saving the list of added models: " + reason);
    EXPECT_TRUE(blocked.models().empty());

    CustomModelList nowhere(std::nullopt, {});
    Result<CatalogModel> unsaved = add(nowhere, local_candidate("/m/third.bin"));
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.error().text, "The list of models could not be saved: APPDATA is not set");
    EXPECT_TRUE(nowhere.models().empty());
    EXPECT_EQ(file_text(ini()), before);
}

TEST_F(CustomModels, ALocalPathWithALineBreakIsRefusedBeforeItCanSplitTheFile) {
    Result<CatalogModel> added =
        add(m_list, local_candidate("/m/a.bin\n[custom-x]\nurl = https://elsewhere/x"));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text,
              "The list of models could not be saved: the file's path holds a control character.");
    EXPECT_FALSE(fs::exists(ini()));
}

TEST_F(CustomModels, RemovingSavesOnlyWhenAnEntryHadTheId) {
    ASSERT_TRUE(add(m_list, local_candidate("/m/a.bin")));
    ASSERT_TRUE(add(m_list, local_candidate("/m/b.bin")));
    fs::remove(ini());
    EXPECT_EQ(m_list.remove("custom-nothing"), Result<bool>(false));
    EXPECT_FALSE(fs::exists(ini()));
    EXPECT_EQ(m_list.remove("CUSTOM-A"), Result<bool>(true));
    std::vector<CustomModel> kept = CustomModelList(ini(), {}).models();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, "custom-b");
}

TEST_F(CustomModels, TheFileIsReadOnceAndItsBadEntriesAreLoggedAndLeftOut) {
    write_file(
        ini(),
        "[custom-good]\nname = Good\nfile = custom/good.bin\nurl = https://h/good.bin\nbytes = 10\n"
        "[custom-escape]\nname = Escape\nfile = ../../../.bashrc\nurl = https://h/e.bin\nbytes = 10\n"
        "[custom-good]\nname = Again\nfile = custom/again.bin\nurl = https://h/again.bin\nbytes = 10\n");
    std::vector<CustomModel> models = m_list.models();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].name, "Good");
    EXPECT_EQ(
        m_log.lines(),
        (std::vector<std::string>{
            "models.ini: leaving out the entry [custom-escape]: its file is not inside the folder \"custom\" "
            "of the models",
            "models.ini: leaving out the entry [custom-good]: an entry above has the same id"}));
    fs::remove(ini());
    EXPECT_EQ(m_list.models(), models);
}

// With its file in place and an engine to run it, an added model is
// installed, and the models tool lists it after the built-in ones.
TEST_F(CustomModels, AnAddedLocalModelWithItsFileInPlaceShowsAsInstalled) {
    const fs::path picked = m_folder.path() / "picked" / "my-base.bin";
    write_file(picked, whisper_header_bytes({}) + std::string(1000, 'w'));
    Candidate candidate = local_candidate(picked.string());
    candidate.bytes = fs::file_size(picked);
    Result<CatalogModel> added = add(m_list, candidate);
    ASSERT_TRUE(added) << added.error().text;

    CatalogPlaces places;
    places.system = current_system();
    places.local_folder = m_folder.path() / "local";
    testing_support::place_whisper_engine_stub(places, *places.local_folder);

    std::vector<CatalogModel> speech(builtin_speech_models(places.system).begin(),
                                     builtin_speech_models(places.system).end());
    for (const CustomModel& model : m_list.models()) speech.push_back(custom_catalog_entry(model));
    auto listed = [&] {
        std::vector<std::string> lines;
        Settings settings = default_settings();
        settings.provider = Provider::Local;
        settings.model = "custom-my-base";
        EXPECT_TRUE(run_models_tool(
            settings, speech, {},
            [&](const CatalogModel& entry, bool gpu) { return is_installed(places, entry, gpu); }, nullptr,
            [&lines](std::string_view line) { lines.emplace_back(line); }));
        return lines.back();
    };
    EXPECT_EQ(listed(),
              "* custom-my-base               my-base                            not installed (0 MB)");
    // Where the download's copy puts it.
    fs::create_directories(places.local_folder.value() / "models" / "custom");
    fs::copy_file(picked, places.local_folder.value() / "models" / "custom" / "my-base.bin");
    EXPECT_EQ(listed(), "* custom-my-base               my-base                            installed");
}

}  // namespace
}  // namespace orlato
