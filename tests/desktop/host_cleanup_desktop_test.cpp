// Cleanup by a text model on this PC in the real host process: the stand-in
// engine server is found on the PATH as llama-server and serves the text
// model, the dictation's words are typed into the GTK field and then
// replaced by the model's tidy text, and the server ends with the host even
// when the host is killed.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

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

    CatalogModel m_model;
    std::filesystem::path m_model_file;
};

TEST_F(HostCleanupTest, TheTidyTextReplacesTheDictatedWordsAndTheServerEndsWithTheHost) {
    install_text_model(
        {{"replies",
          {{{"stream", {"<think>The words", " to tidy.</think>", "Tidy text ", "from the model."}}}}}});
    start_host("cleanup = clean\ngraphics_card = false\ntext_model = " + m_model.id + "\n");
    // Applying the settings starts the text server ahead of the dictation.
    ASSERT_TRUE(eventually([&] { return server_pid().has_value(); }, 10s)) << "the text server did not start";

    xdotool("keydown F1");
    ASSERT_TRUE(wait_state("listening")) << m_folders->state();
    speak();
    xdotool("keyup F1");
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

    xdotool("keydown F3");
    ASSERT_TRUE(wait_state("listening")) << m_folders->state();
    speak();
    xdotool("keyup F3");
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

}  // namespace
}  // namespace orlato::desktop
