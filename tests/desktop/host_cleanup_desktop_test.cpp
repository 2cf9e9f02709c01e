// Cleanup by a text model on this PC in the real host process: the stand-in
// engine server is found on the PATH as llama-server and serves the text
// model, the dictation's words are typed into the GTK field and then
// replaced by the model's tidy text, and the server ends with the host even
// when the host is killed. A text server that answers with bytes that make
// no answer leaves the dictation as it was typed and says why.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/host/host_run.h"
#include "core/models/catalog.h"
#include "host_process_fixture.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

// A process that has ended but was not reaped yet counts as gone.
bool process_runs(std::uint32_t pid) {
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

class HostCleanupTest : public HostProcessTest {
protected:
    // The catalog's first text model "installed": the stand-in as
    // llama-server on the PATH, and a model file of the catalog's size that
    // opens with the stand-in's script.
    void install_text_model(const nlohmann::json& script) {
        m_model = builtin_text_models().front();
        std::filesystem::create_symlink(ORLATO_TEST_ENGINE_SERVER, m_folders->tools / "llama-server");
        const std::optional<std::filesystem::path> models = models_folder(current_places());
        ASSERT_TRUE(models);
        std::filesystem::create_directories(*models);
        m_model_file = *models / m_model.model.file;
        std::ofstream(m_model_file, std::ios::binary) << script.dump();
        std::filesystem::resize_file(m_model_file, m_model.model.bytes);
    }

    std::optional<std::uint32_t> server_pid() {
        const auto record =
            nlohmann::json::parse(file_text(m_model_file.string() + ".start"), nullptr, false);
        if (!record.is_object()) return std::nullopt;
        return record["pid"].get<std::uint32_t>();
    }

    // The host with the model chosen for cleanup in the "clean" mode; applying
    // the settings starts the text server ahead of the dictation.
    void start_cleaning_host() {
        start_host("cleanup = clean\ngraphics_card = false\ntext_model = " + m_model.id + "\n");
        ASSERT_TRUE(eventually([&] { return server_pid().has_value(); }, 10s))
            << "the text server did not start";
    }

    // The sentence spoken with the key held.
    void dictate(const std::string& key) {
        xdotool("keydown " + key);
        ASSERT_TRUE(wait_state("listening")) << m_folders->state();
        speak();
        xdotool("keyup " + key);
    }

    CatalogModel m_model;
    std::filesystem::path m_model_file;
};

TEST_F(HostCleanupTest, TheTidyTextReplacesTheDictatedWordsAndTheServerEndsWithTheHost) {
    install_text_model(
        {{"replies",
          {{{"stream", {"<think>The words", " to tidy.</think>", "Tidy text ", "from the model."}}}}}});
    start_cleaning_host();
    dictate("F1");
    EXPECT_TRUE(eventually([&] { return contains(m_field->text(), "tidy text from the model"); }, 30s))
        << m_field->text();
    const std::string text = settled_text();
    EXPECT_EQ(text, "Tidy text from the model.");

    const std::uint32_t pid = *server_pid();
    ASSERT_TRUE(process_runs(pid));
    kill(m_host->pid(), SIGKILL);
    m_host->wait();
    EXPECT_TRUE(eventually([&] { return !process_runs(pid); }, 5s)) << "the text server outlived the host";
}

TEST_F(HostCleanupTest, EditingByVoiceReplacesTheSelectionWithTheModelsAnswer) {
    install_text_model({{"replies", {{{"stream", {"Some rough text, ", "made formal."}}}}}});
    start_host("hotkey_command = F3\ngraphics_card = false\ntext_model = " + m_model.id + "\n");
    m_field->set_text("some rough text");
    m_field->select_all();

    dictate("F3");
    EXPECT_TRUE(eventually([&] { return m_field->text() == "Some rough text, made formal."; }, 30s))
        << m_field->text();
    // The model was given the selection as the text to edit.
    const std::string requests = file_text(m_model_file.string() + ".requests");
    nlohmann::json body;
    std::istringstream lines(requests);
    for (std::string line; std::getline(lines, line);) {
        const auto request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_object() && request.value("target", "") == "/v1/chat/completions")
            body = nlohmann::json::parse(request.value("body", ""), nullptr, false);
    }
    ASSERT_TRUE(body.is_object()) << requests;
    EXPECT_TRUE(body["messages"][1]["content"].get<std::string>().starts_with(
        "<text>\nsome rough text\n</text>\n<instruction>\n"))
        << requests;
}

TEST_F(HostCleanupTest, AnAnswerCutOffAtItsBudgetLeavesTheDictationAsTyped) {
    // The model spends its budget on a rambling start: what it typed over
    // the dictated words is taken back.
    install_text_model({{"replies",
                         {{{"stream", {"Please, ", "if you would be so kind, ", "open the"}},
                           {"finish_reason", "length"}}}}});
    start_cleaning_host();
    dictate("F1");
    const std::string kept = "; the dictated text was kept";
    EXPECT_TRUE(eventually([&] { return m_folders->log().find(kept) != std::string::npos; }, 30s))
        << m_folders->log();
    const std::string typed = settled_text();
    EXPECT_TRUE(contains(typed, "window") && contains(typed, "door")) << typed;
    EXPECT_FALSE(contains(typed, "so kind")) << typed;

    // The log names the budget the request was sent with.
    nlohmann::json body;
    std::istringstream lines(file_text(m_model_file.string() + ".requests"));
    for (std::string line; std::getline(lines, line);) {
        const auto request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_object() && request.value("target", "") == "/v1/chat/completions")
            body = nlohmann::json::parse(request.value("body", ""), nullptr, false);
    }
    ASSERT_TRUE(body.is_object());
    EXPECT_TRUE(contains(
        m_folders->log(),
        "the cleanup was cut short at " + std::to_string(body["max_tokens"].get<int>()) + " tokens" + kept))
        << m_folders->log();
}

// An answer that holds no text, or that cannot be read to its end.
struct BadAnswerCase {
    const char* name;
    nlohmann::json raw;  // the stream's bytes, pieces as the stand-in takes them
    bool cut;            // the connection closes before the body ends
    const char* failure;
    bool kill_host;  // the host is killed instead of asked to quit
};

void PrintTo(const BadAnswerCase& c, std::ostream* out) {
    *out << c.name;
}

nlohmann::json piece(const std::string& bytes, int repeat = 1) {
    return {{"text", bytes}, {"repeat", repeat}};
}

const BadAnswerCase k_bad_answers[] = {
    {"InvalidUtf8",
     {piece("data: "), {{"hex", "c328fffe80"}}, piece("\n\n"), piece("data: [DONE]\n\n")},
     false,
     "The text model on this PC wrote nothing.",
     false},
    {"LineWithoutEnd",
     {piece("data: "), piece("x", 300 * 1024)},
     false,
     "The text model on this PC stopped answering.",
     true},
    {"JsonNotAnObject",
     {piece("data: [\"Tidy text.\"]\n\n"), piece("data: \"Tidy text.\"\n\n"), piece("data: [DONE]\n\n")},
     false,
     "The text model on this PC wrote nothing.",
     false},
    {"ChoicesEmptyOrNotAList",
     {piece("data: {\"choices\":[]}\n\n"),
      piece(R"(data: {"choices":{"delta":{"content":"Tidy"}}})"
            "\n\n"),
      piece("data: [DONE]\n\n")},
     false,
     "The text model on this PC wrote nothing.",
     true},
    {"ClosedMidLine",
     {piece(R"(data: {"choices":[{"delta":{"content":"Tid)")},
     true,
     "The text model on this PC stopped answering.",
     true},
};

class HostBadAnswerTest : public HostCleanupTest, public testing::WithParamInterface<BadAnswerCase> {};

TEST_P(HostBadAnswerTest, TheDictationStaysAsSaidWithTheReasonAndNoServerOutlivesTheHost) {
    const BadAnswerCase& c = GetParam();
    install_text_model({{"replies", {{{"raw", c.raw}, {"cut", c.cut}}}}});
    start_cleaning_host();
    dictate("F1");
    // The log says why; the notice the user sees carries the same reason.
    const std::string failed = std::string("cleaning up the dictated text (clean) failed: ") + c.failure;
    EXPECT_TRUE(eventually([&] { return m_folders->log().find(failed) != std::string::npos; }, 30s))
        << m_folders->log();
    const std::string typed = typed_text();
    EXPECT_TRUE(contains(typed, "window") && contains(typed, "door")) << typed;

    const std::uint32_t pid = *server_pid();
    if (c.kill_host) {
        kill(m_host->pid(), SIGKILL);
        m_host->wait();
    } else {
        EXPECT_TRUE(ask_running_host_to_quit(HostIdentity{}));
        EXPECT_EQ(m_host->wait(), 0);
    }
    EXPECT_TRUE(eventually([&] { return !process_runs(pid); }, 5s)) << "the text server outlived the host";
}

INSTANTIATE_TEST_SUITE_P(Answers, HostBadAnswerTest, testing::ValuesIn(k_bad_answers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlato::desktop
