// Cleanup and editing by voice in the real orlato.exe under Wine: the stand-in
// engine server is both whisper-server and llama-server in the copy's engines
// folders, its "model files" are its scripts at the catalog's sizes, a tone
// played into the test PulseAudio server's microphone feed is the speech (the
// speech server answers with the script's words), and the words go with
// SendInput into the EDIT control of the text field program. The text server
// ends with the host when the host is killed.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/models/catalog.h"
#include "platform/win32/desktop_test_support.h"
#include "platform/win32/host_program_fixture.h"
#include "platform/win32/wasapi_test_support.h"
#include "support/engine_server_support.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using namespace host_testing;
using nlohmann::json;
namespace fs = std::filesystem;

class HostCleanupWin32 : public HostProgramWin32 {
protected:
    void SetUp() override {
        std::string missing;
        const std::optional<testing_support::FedMicrophone> fed = testing_support::fed_microphone(missing);
        if (!fed) GTEST_SKIP() << missing;
        m_feed = fed->feed;
        m_microphone = fed->microphone;
        HostProgramWin32::SetUp();
        if (HasFatalFailure()) return;
        m_audio_lock.emplace();
        ASSERT_TRUE(m_audio_lock->owned()) << "another audio test held the devices for a minute";
        const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
        ASSERT_NE(local, nullptr);
        m_local = fs::path(local) / ("Orlato-" + m_instance);
        ASSERT_TRUE(m_field.running()) << "the edit field program did not start";
    }
    void TearDown() override {
        HostProgramWin32::TearDown();
        std::error_code ignored;
        if (!m_local.empty()) fs::remove_all(m_local, ignored);
    }

    // The stand-in as the engine program of a build, and its script as the
    // model file of a catalog entry, padded to the entry's size.
    fs::path install(const CatalogModel& model, const std::string& build_folder, const json& script) {
        const fs::path engines = m_local / "engines" / build_folder;
        fs::create_directories(engines);
        fs::copy_file(server_program(), engines / engine_program_name(model.engine, HostSystem::Windows));
        const fs::path file = m_local / "models" / model.model.file;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << script.dump();
        fs::resize_file(file, model.model.bytes);
        return file;
    }

    // The speech model answering `said`, the first text model with the
    // script, and the host started with both chosen.
    void start_with_models(const std::string& said, const json& text_script, const std::string& extra) {
        const std::optional<CatalogModel> speech = find_model("whisper-base");
        ASSERT_TRUE(speech);
        install(*speech, "whisper-bin-x64", {{"replies", {{{"body", {{"text", said}}}}}}});
        const CatalogModel text = builtin_text_models().front();
        m_text_model = install(text, "llama-b11443-bin-win-vulkan-x64", text_script);
        start_host("model = whisper-base\nlanguages = en-US\ngraphics_card = false\nmicrophone = " +
                   *m_microphone + "\ntext_model = " + text.id + "\n" + extra);
        if (HasFatalFailure()) return;
        // Applying the settings starts the text server ahead of the dictation.
        ASSERT_TRUE(eventually([&] { return fs::exists(m_text_model.string() + ".start"); }, 20s))
            << "the text server did not start";
        ASSERT_TRUE(m_field.come_to_front()) << "the edit field did not come to the front";
    }

    // Holds the key while the tone plays into the microphone.
    void dictate(WORD key) {
        send_key(key, true);
        ASSERT_TRUE(eventually([&] { return state() == "listening"; })) << log();
        {
            testing_support::ToneFeeder tone(*m_feed, 440, 8000);
            ASSERT_TRUE(tone.running()) << "could not play into the microphone feed";
            std::this_thread::sleep_for(2500ms);
        }
        send_key(key, false);
    }

    std::optional<std::string> m_feed;
    std::optional<std::string> m_microphone;
    std::optional<testing_support::AudioTestLock> m_audio_lock;
    desktop_testing::EditField m_field;
    fs::path m_local;
    fs::path m_text_model;
};

TEST_F(HostCleanupWin32, TheTidyTextReplacesTheDictatedWords) {
    start_with_models(
        "the words, uh, as said",
        {{"replies", {{{"stream", {"<think>The words", " to tidy.</think>", "The words ", "as said."}}}}}},
        "cleanup = clean\n");
    if (HasFatalFailure()) return;
    dictate(VK_F1);
    EXPECT_TRUE(eventually([&] { return m_field.text() == "The words as said."; }, 30s))
        << m_field.text() << "\n"
        << log();
    // The model was given the dictated words to tidy.
    const std::string requests = file_text(m_text_model.string() + ".requests");
    EXPECT_NE(requests.find("the words, uh, as said"), std::string::npos) << requests;

    // The text server goes with the host when the host is killed.
    const json started = json::parse(file_text(m_text_model.string() + ".start"), nullptr, false);
    ASSERT_TRUE(started.is_object() && started.contains("pid"));
    HANDLE server = OpenProcess(SYNCHRONIZE, FALSE, started["pid"].get<DWORD>());
    ASSERT_NE(server, nullptr) << "the text server is not running";
    m_host.reset();  // terminates it
    EXPECT_EQ(WaitForSingleObject(server, 5000), WAIT_OBJECT_0) << "the text server outlived the host";
    CloseHandle(server);
}

TEST_F(HostCleanupWin32, EditingByVoiceReplacesTheSelectionWithTheModelsAnswer) {
    start_with_models("make it formal", {{"replies", {{{"stream", {"Some rough text, ", "made formal."}}}}}},
                      "hotkey_command = F3\n");
    if (HasFatalFailure()) return;
    m_field.set_text(L"some rough text");
    SendMessageW(m_field.edit(), EM_SETSEL, 0, -1);
    dictate(VK_F3);
    EXPECT_TRUE(eventually([&] { return m_field.text() == "Some rough text, made formal."; }, 30s))
        << m_field.text() << "\n"
        << log();
    const std::string requests = file_text(m_text_model.string() + ".requests");
    // The model was given the selection to edit and the words said.
    EXPECT_NE(requests.find("some rough text"), std::string::npos) << requests;
    EXPECT_NE(requests.find("make it formal"), std::string::npos) << requests;
}

}  // namespace
}  // namespace orlato
