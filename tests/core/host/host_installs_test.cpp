// The host's installs: the engine of the chosen local model installed at
// start-up when it is missing, the gate while the chosen model downloads, and
// a finished install becoming the choice when none was made.

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "core/host/host_fixture.h"
#include "support/eventually.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// Sets up a Linux machine with an empty local folder and whisper-base as its one speech model,
// chosen and not needing a graphics card. Tests adjust settings and services after this and before
// they build their Host.
struct InstallsFixture : HostFixture {
    InstallsFixture() {
        std::filesystem::create_directories(local);
        whisper = *find_model("whisper-base", HostSystem::Linux);
        services.models.speech_models = {whisper};
        settings.model = "whisper-base";
        settings.graphics_card = false;
        // Linux places without whisper-server anywhere.
        services.models.install_services = [this] {
            // Built anew on each call, so it reads the folder as it is then. The lambda holds this
            // fixture's address, so the fixture must outlive the host; each test declares it first
            // for that reason.
            InstallServices install;
            install.places.system = HostSystem::Linux;
            install.places.local_folder = local;
            return install;
        };
    }
    ~InstallsFixture() {
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(local, ignored);
    }
    std::filesystem::path local = testing_support::unique_temp_path("orlato-host-installs-");
    CatalogModel whisper;
};

TEST(HostInstalls, AMissingEngineOfTheChosenModelIsInstalledAtStartUp) {
    InstallsFixture f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    ASSERT_NE(host.installs(), nullptr);
    // The install ends in its own time, so the test polls for up to 10 s. The failure may be read
    // only once the entry is no longer running.
    ASSERT_TRUE(
        testing_support::eventually([&] { return !host.installs()->table().running("engine"); }, 10s));
    const std::string reason =
        "whisper-server was not found; install it so that it is on the PATH, or put it in " +
        path_to_utf8(f.local / "engines" / "whisper-bin-x64");
    EXPECT_EQ(host.installs()->table().state("engine")->failure, reason);
    host.shut_down();
    EXPECT_EQ(f.log, std::vector<std::string>{"installing the engine: " + reason});
    EXPECT_EQ(f.platform.posted, std::vector<HostMessage>{HostMessage::Work});
}

TEST(HostInstalls, NothingIsInstalledForAnOnlineModelOrAnEngineInPlace) {
    for (const bool online : {true, false}) {
        InstallsFixture f;
        if (online) {
            f.settings.provider = Provider::OrlatoPro;
            f.settings.model = "orlato-pro";
        } else {
            std::filesystem::create_directories(f.local / "engines" / "whisper-bin-x64");
            // The temporary stream closes at the end of this statement, so the program is on disk
            // before the host looks for it.
            std::ofstream(f.local / "engines" / "whisper-bin-x64" / "whisper-server.exe") << "program";
            // Replaces the Linux places, because the file put in place above has the Windows
            // program's name.
            f.services.models.install_services = [&f] {
                InstallServices install;
                install.places.system = HostSystem::Windows;
                install.places.local_folder = f.local;
                return install;
            };
        }
        Host host(f.settings, f.services, StartMode::Background);
        ASSERT_TRUE(host.start_up());
        // There is no entry at all, which is stricter than an entry that has finished or failed.
        EXPECT_FALSE(host.installs()->table().state("engine")) << online;
        host.shut_down();
    }
}

TEST(HostInstalls, TheGateWaitsForADownloadAndAFinishedModelBecomesTheChoice) {
    InstallsFixture f;
    f.settings.provider = Provider::OrlatoPro;
    f.settings.model = "";
    // Both services below read this one flag by reference, so flipping it changes the gate's
    // answer and the installed check together while the host runs.
    bool installed = false;
    f.services.models.gate.speech_model_installed = [&installed](const Settings&) { return installed; };
    f.services.models.installed = [&installed](const CatalogModel&, bool) { return installed; };
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    InstallTable& table = host.installs()->table();

    // A finished install is not the choice while the model is not on this PC.
    table.begin("whisper-base", 100);
    // No failure text means success, yet the install table alone does not decide: the choice stays
    // empty while the installed check says no.
    table.finish("whisper-base", std::nullopt);
    host.model_ready();
    EXPECT_EQ(host.settings().model, "");

    installed = true;
    // The same call now moves the provider from OrlatoPro to Local along with the model, and the
    // new choice is saved.
    host.model_ready();
    EXPECT_EQ(host.settings().provider, Provider::Local);
    EXPECT_EQ(host.settings().model, "whisper-base");
    ASSERT_FALSE(f.saves.empty());
    EXPECT_EQ(f.saves.back().model, "whisper-base");

    // Downloading it again: a start is refused with the download's words.
    installed = false;
    host.model_ready();
    table.begin("whisper-base", 100);
    host.on_hotkey(k_hotkey_id_dictating);
    EXPECT_FALSE(host.listening());
    ASSERT_FALSE(f.platform.icon.notices.empty());
    EXPECT_EQ(f.platform.icon.notices.back().text, "The chosen model is still being downloaded.");
    // The test opened this entry itself, so it also closes it before the host shuts down.
    table.finish("whisper-base", std::nullopt);
    host.shut_down();
}

}  // namespace
}  // namespace orlato
