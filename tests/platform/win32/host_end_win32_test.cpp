// The end of the Windows session as the real orlato.exe meets it under
// Wine: another process sends WM_QUERYENDSESSION and WM_ENDSESSION to its
// hidden window, as Windows does at a sign-out. The host agrees, has shut
// down by the time WM_ENDSESSION returns (Windows may end the process right
// after), and then ends with success, its engine server with it.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/models/catalog.h"
#include "platform/win32/host_program_fixture.h"
#include "platform/win32/host_test_support.h"
#include "support/engine_server_support.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using namespace host_testing;
using nlohmann::json;
namespace fs = std::filesystem;

class HostEndWin32 : public HostProgramWin32 {
protected:
    void SetUp() override {
        HostProgramWin32::SetUp();
        if (HasFatalFailure()) return;
        const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
        ASSERT_NE(local, nullptr);
        m_local = fs::path(local) / ("Orlato-" + m_instance);
    }
    void TearDown() override {
        HostProgramWin32::TearDown();
        std::error_code ignored;
        if (!m_local.empty()) fs::remove_all(m_local, ignored);
    }

    // The stand-in server as whisper-server with its script as the model
    // file, padded to the catalog's size; the host starts it ahead of the
    // first dictation.
    fs::path install_speech_model() {
        const std::optional<CatalogModel> model = find_model("whisper-base");
        if (!model) return {};
        const fs::path engines = m_local / "engines" / "whisper-bin-x64";
        fs::create_directories(engines);
        fs::copy_file(server_program(), engines / engine_program_name(model->engine, HostSystem::Windows));
        const fs::path file = m_local / "models" / model->model.file;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << json{{"replies", json::array()}}.dump();
        fs::resize_file(file, model->model.bytes);
        return file;
    }

    fs::path m_local;
};

TEST_F(HostEndWin32, EndOfTheSessionShutsDownBeforeItsAnswerAndEndsWithSuccess) {
    const fs::path model = install_speech_model();
    ASSERT_FALSE(model.empty()) << "whisper-base is not in the catalog";
    start_host("model = whisper-base\nlanguages = en-US\ngraphics_card = false\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return fs::exists(model.string() + ".start"); }, 20s))
        << "the engine server did not start\n"
        << log();
    const json started = json::parse(file_text(model.string() + ".start"), nullptr, false);
    ASSERT_TRUE(started.is_object() && started.contains("pid"));
    HANDLE server = OpenProcess(SYNCHRONIZE, FALSE, started["pid"].get<DWORD>());
    ASSERT_NE(server, nullptr) << "the engine server is not running";
    // The premise: while the host runs, its key is its own.
    EXPECT_EQ(run_probe("hotkey 0x70 none"), 1) << "F1 was free while the host ran";

    EXPECT_EQ(run_probe("end-session " + m_instance), 0)
        << "0: agreed and let go of F1 before answering; 3: refused; 4: F1 still held";
    EXPECT_EQ(state(), "idle");
    EXPECT_EQ(m_host->wait(2s), 0) << "no exit code 0 within 2 s";
    EXPECT_EQ(WaitForSingleObject(server, 2000), WAIT_OBJECT_0) << "the engine server outlived the host";
    CloseHandle(server);
    EXPECT_NE(log().find("Windows is ending the session; Orlato is shutting down"), std::string::npos) << log();
}

}  // namespace
}  // namespace orlato
