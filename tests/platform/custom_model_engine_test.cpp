// Choosing an added model makes the local recognizer start the engine
// server with that model's file: the program's own folders (from the
// environment), its models.ini and its catalog, with our stand-in speech
// server (tests/programs/engine_server) where the catalog finds
// whisper-server, and the arguments the server was started with.
//
// The list of added models is read once per process; ctest runs each test
// in a process of its own, so this one reads the folders it sets up.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/path_text.h"
#include "core/models/catalog.h"
#include "core/models/hub/models_ini.h"
#include "core/program_folders.h"
#include "core/settings/settings_test_support.h"
#include "core/stt/local/local_provider.h"
#include "support/engine_server_support.h"
#include "support/test_system.h"
#include "support/whisper_files.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;

class CustomModelEngine : public ::testing::Test {
protected:
    void SetUp() override {
        const bool windows = current_system() == HostSystem::Windows;
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PATH"}) {
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, std::string(value));
            else
                m_saved.emplace_back(name, std::nullopt);
        }
        test::set_variable(windows ? "APPDATA" : "XDG_CONFIG_HOME", path_to_utf8(m_folder.path() / "config"));
        test::set_variable(windows ? "LOCALAPPDATA" : "XDG_DATA_HOME",
                           path_to_utf8(m_folder.path() / "data"));
        // The engine where the catalog looks for whisper-server.
        const fs::path engines =
            windows ? *local_folder() / "engines" / "whisper-bin-x64" : m_folder.path() / "bin";
        fs::create_directories(engines);
        fs::copy_file(server_program(), engines / engine_program_name(EngineKind::Whisper, current_system()));
        if (!windows) test::set_variable("PATH", path_to_utf8(engines) + ":" + std::getenv("PATH"));
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value)
                test::set_variable(name, *value);
            else
                test::unset_variable(name);
        }
    }

    test::TempFolder m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(CustomModelEngine, ChoosingAnAddedModelStartsTheServerWithItsFile) {
    ASSERT_TRUE(data_folder() && local_folder());
    // The stand-in server reads its "model" as a script; an empty one is enough to start.
    const fs::path model = *local_folder() / "models" / "custom" / "my-model.bin";
    testing_support::write_file(model, "{}");
    CustomModel added;
    added.id = "custom-my-model";
    added.name = "My model";
    added.file = "custom/my-model.bin";
    added.url = "file:" + path_to_utf8(m_folder.path() / "picked.bin");
    added.bytes = fs::file_size(model);
    added.about = "Whisper base, 99 languages";
    testing_support::write_file(*data_folder() / "models.ini", format_models_ini({added}));

    Settings settings = default_settings();
    settings.provider = Provider::Local;
    settings.model = "Custom-My-Model";
    settings.graphics_card = false;
    Result<std::shared_ptr<SpeechProvider>> provider = build_local_provider(settings);
    ASSERT_TRUE(provider) << provider.error().text;

    const nlohmann::json start = nlohmann::json::parse(read_text(model.string() + ".start"), nullptr, false);
    ASSERT_TRUE(start.is_object()) << "the server left no record of its start";
    const std::vector<std::string> arguments = start["arguments"];
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments[0], "-m");
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(fs::path(path_from_utf8(arguments[1])), model);
}

}  // namespace
}  // namespace orlato
