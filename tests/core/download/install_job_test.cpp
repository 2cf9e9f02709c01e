// The install job on the calling thread: the engine's unpacking with a
// scripted tar.exe (the steps, the texts, what is left where), the Linux
// texts for an engine that is not there, and the progress accounting over
// engine, projector and model.

#include "core/download/install_job.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/path_text.h"
#include "core/download/download_fixture.h"
#include "core/download/installs.h"

namespace orlato {
namespace {

using testing_support::digest_of;
using testing_support::numbered_bytes;

// The archive and the model differ in size, so a wrong sum in the progress test shows which of the
// two was miscounted.
constexpr std::uint64_t k_archive_bytes = 2000;
constexpr std::uint64_t k_model_bytes = 1000;

class InstallJob : public testing_support::DownloadFolder {
protected:
    // Points the services at this fixture's own transport, environment and folder. The base SetUp
    // runs first because it creates that folder. Tests change the members afterwards, and the
    // pointers and the captured this let the job see those changes.
    void SetUp() override {
        DownloadFolder::SetUp();
        // The path to tar.exe is built from this variable, here <root>/Windows/System32/tar.exe.
        // The program need not exist, as run_program below is replaced too.
        m_environment.set("SystemRoot", path_to_utf8(root() / "Windows"));
        m_services.transport = &m_transport;
        m_services.places.system = HostSystem::Windows;
        m_services.places.local_folder = root();
        m_services.environment = &m_environment;
        // Keeps the real build's names and swaps just the address, digest and size. The zip name
        // therefore still decides the request path, such as /whisper-bin-x64.zip, and the folder
        // the tests look in.
        m_services.build_data = [](BuildId id) {
            EngineBuild build = engine_build_data(id);
            build.url = "https://engines.example/" + build.zip;
            build.sha256 = digest_of(numbered_bytes(k_archive_bytes));
            build.bytes = k_archive_bytes;
            return build;
        };
        // Records the call, then hands the last argument, the folder after -C, to the test's
        // m_tar. A test has to set m_tar before an install gets this far, since calling an empty
        // std::function throws.
        m_services.run_program = [this](const ChildSpec& spec) -> Result<CapturedOutput> {
            m_runs.push_back(spec);
            return m_tar(path_from_utf8(spec.arguments.back()));
        };
    }

    std::filesystem::path engines() const { return root() / "engines"; }
    std::filesystem::path cpu_folder() const { return engines() / "whisper-bin-x64"; }

    // A tar.exe that "unpacks" by writing these files into the folder it is given.
    void tar_unpacks(std::vector<std::string> files) {
        // The list is captured by value because the function runs after tar_unpacks has returned.
        // write() creates parent folders, so names like "Release/ggml.dll" work. The default
        // CapturedOutput stands for a run that succeeded.
        m_tar = [files](const std::filesystem::path& into) -> Result<CapturedOutput> {
            for (const std::string& file : files) write(into / path_from_utf8(file), "program");
            return CapturedOutput{};
        };
    }

    // Scripts one whole archive and installs the processor build, so the results belong in
    // cpu_folder(). On a run that makes no request the scripted answer stays unused.
    Status install_whisper() {
        m_transport.script(answer(200, numbered_bytes(k_archive_bytes)));
        return install_engine(m_services, EngineKind::Whisper, false, [](std::uint64_t) { return true; });
    }

    MapEnvironment m_environment;
    InstallServices m_services;
    std::vector<ChildSpec> m_runs;
    std::function<Result<CapturedOutput>(const std::filesystem::path&)> m_tar;
};

TEST_F(InstallJob, UnpacksTheEngineWithTheSystemsTarInPlaceOfTheOldFolder) {
    // A file the new archive lacks: it would survive if the new files were merged into the old
    // folder instead of replacing it.
    write(cpu_folder() / "old-version.dll", "old");
    tar_unpacks({"Release/whisper-server.exe", "Release/ggml.dll"});
    Status installed = install_whisper();
    ASSERT_TRUE(installed) << installed.error().text;

    ASSERT_EQ(m_runs.size(), 1u);
    EXPECT_EQ(m_runs[0].program, root() / "Windows" / "System32" / "tar.exe");
    EXPECT_EQ(m_runs[0].lookup, ProgramLookup::AsGiven);
    const std::filesystem::path archive = engines() / "whisper-bin-x64.zip";
    // The archive is unpacked into a folder beside the engine's own. The checks further down
    // expect that folder and the zip to be gone after a success.
    const std::vector<std::string> arguments = {"-xf", path_to_utf8(archive), "-C",
                                                path_to_utf8(engines() / "whisper-bin-x64.unpacking")};
    EXPECT_EQ(m_runs[0].arguments, arguments);
    EXPECT_EQ(range_of(m_transport.calls()[0]), "");
    EXPECT_EQ(m_transport.calls()[0].request.path, "/whisper-bin-x64.zip");

    EXPECT_TRUE(exists(cpu_folder() / "Release" / "whisper-server.exe"));
    EXPECT_FALSE(exists(cpu_folder() / "old-version.dll"));
    EXPECT_FALSE(exists(archive));
    EXPECT_FALSE(exists(engines() / "whisper-bin-x64.unpacking"));
    // The program lies one level down, in Release, and the lookup has to find it there as well as
    // directly in the engine folder.
    EXPECT_EQ(engine_program(m_services.places, EngineKind::Whisper, false),
              cpu_folder() / "Release" / "whisper-server.exe");
}

TEST_F(InstallJob, UnpackingFailuresSayWhatWentWrongAndWhatIsLeft) {
    struct Case {
        const char* what;
        // Plays tar.exe for one case; its argument is the folder to unpack into.
        std::function<Result<CapturedOutput>(const std::filesystem::path&)> tar;
        std::string text;
        bool archive_left;
        bool folder_has_readme;
    };
    // When tar fails or does not start, the downloaded zip stays. When tar succeeds but the
    // program is not among the files, the zip is gone and the unpacked readme.txt is found in the
    // engine folder.
    const Case cases[] = {
        {"tar fails",
         [](const std::filesystem::path&) -> Result<CapturedOutput> {
             // The values are the output, the error text and the exit code. The message uses the
             // error text with the two leading spaces and the line end trimmed.
             return CapturedOutput{"", "  tar.exe: Error opening archive: Unrecognized archive format\r\n",
                                   1};
         },
         "unpacking the engine failed: tar.exe: Error opening archive: Unrecognized archive format", true,
         false},
        {"tar fails silently",
         [](const std::filesystem::path&) -> Result<CapturedOutput> {
             // Nothing is left of this error text after trimming, so the message falls back to the
             // exit code, 2.
             return CapturedOutput{"", " \n", 2};
         },
         "unpacking the engine failed: tar.exe ended with exit code 2", true, false},
        {"tar does not start",
         [](const std::filesystem::path&) -> Result<CapturedOutput> {
             // Here the run itself gives an error instead of an output, and its text is passed on
             // behind the same prefix.
             return fail("the file was not found");
         },
         "unpacking the engine failed: the file was not found", true, false},
        {"the archive lacks the program",
         [](const std::filesystem::path& into) -> Result<CapturedOutput> {
             write(into / "readme.txt", "no program here");
             return CapturedOutput{};
         },
         "the engine archive does not contain whisper-server.exe", false, true},
    };
    for (const Case& c : cases) {
        // Removes the zip and folder that an earlier case left, since both are checked again
        // below.
        std::filesystem::remove_all(engines());
        m_transport = FakeHttpTransport{};
        m_tar = c.tar;
        Status installed = install_whisper();
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(installed.error().text, c.text) << c.what;
        EXPECT_EQ(exists(engines() / "whisper-bin-x64.zip"), c.archive_left) << c.what;
        EXPECT_EQ(exists(cpu_folder() / "readme.txt"), c.folder_has_readme) << c.what;
    }
}

TEST_F(InstallJob, WithoutSystemRootTarIsLookedUpByName) {
    // The services hold a pointer to m_environment, so assigning an empty one in place is enough
    // to take SystemRoot away.
    m_environment = MapEnvironment{};
    tar_unpacks({"whisper-server.exe"});
    ASSERT_TRUE(install_whisper());
    ASSERT_EQ(m_runs.size(), 1u);
    EXPECT_EQ(m_runs[0].program, std::filesystem::path("tar.exe"));
    // A bare name needs the system's search, while the full path in the test above is run as
    // given.
    EXPECT_EQ(m_runs[0].lookup, ProgramLookup::SystemSearch);
}

TEST_F(InstallJob, OnLinuxAMissingEngineIsNamedWithWhereOrlatoLooks) {
    // The tests for the host system go through places.system, so the Linux answers can be checked
    // on Windows too.
    m_services.places.system = HostSystem::Linux;
    // With the graphics card too: the processor build's folder is always
    // searched, and the graphics card builds' names mean nothing on Linux.
    Status missing =
        install_engine(m_services, EngineKind::Whisper, true, [](std::uint64_t) { return true; });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text,
              "whisper-server was not found; install it so that it is on the PATH, or put it in " +
                  path_to_utf8(cpu_folder()));
    EXPECT_TRUE(m_transport.calls().empty());
    // With no engine archive to fetch on Linux, the bytes to download are those of the model
    // alone, even though the engine is missing.
    EXPECT_EQ(missing_bytes(m_services, *find_model("whisper-base", HostSystem::Linux), false),
              find_model("whisper-base", HostSystem::Linux)->model.bytes);

    // A program on the PATH is the engine: nothing to install. (Windows has
    // no execute permission to give the stand-in.)
    if (current_system() != HostSystem::Linux) return;
    const std::filesystem::path bin = root() / "bin";
    write(bin / "whisper-server", "#!/bin/sh\n");
    std::filesystem::permissions(bin / "whisper-server", std::filesystem::perms::owner_all);
    m_services.places.search_path = {bin};
    EXPECT_TRUE(install_engine(m_services, EngineKind::Whisper, false, [](std::uint64_t) { return true; }));
}

// The table counts the engine archive, then each file downloaded; files
// already in place count for nothing, as they are not in the total.
TEST_F(InstallJob, ProgressCountsEachFinishedPieceIntoTheTable) {
    // A copy of a catalog entry that has a projector; its files are replaced by small ones that
    // the script can serve.
    CatalogModel entry = *find_model("qwen3-asr-0.6b", HostSystem::Windows);
    const std::string model = numbered_bytes(k_model_bytes);
    entry.model =
        ModelFile{"speech.gguf", "https://models.example/speech.gguf", digest_of(model), k_model_bytes};
    entry.projector = ModelFile{"projector.gguf", "https://models.example/projector.gguf", "", 300};
    // Puts the projector in place under the name and size the entry gives, so it needs no download
    // and adds nothing to the total: 2000 + 1000 = 3000, not 3300.
    write(root() / "models" / "projector.gguf", numbered_bytes(300));

    InstallTable table;
    const std::uint64_t total = missing_bytes(m_services, entry, false);
    EXPECT_EQ(total, k_archive_bytes + k_model_bytes);
    // The table needs this entry before the job runs, because the scripted tar below dereferences
    // its state.
    ASSERT_TRUE(table.begin(entry.id, total));

    std::vector<std::uint64_t> seen_by_tar;
    m_tar = [&](const std::filesystem::path& into) -> Result<CapturedOutput> {
        // Reads the progress at the moment of unpacking, when the archive's 2000 bytes should be
        // counted and nothing of the model yet.
        seen_by_tar.push_back(table.state(entry.id)->done);
        write(into / "llama-server.exe", "program");
        return CapturedOutput{};
    };
    // The three answers are used in order. The first run takes the archive and the 600 bytes of
    // the model that end early; the last answer waits for the second run.
    m_transport.script(answer(200, numbered_bytes(k_archive_bytes)));
    FakeHttpOutcome half = answer(200, model.substr(0, 600));
    m_transport.script(half);
    m_transport.script(answer(206, model.substr(600)));

    Status first = run_install_job(m_services, table, entry, false);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text, "the download ended early, at 600 of 1000 bytes; try again to continue it");
    EXPECT_EQ(seen_by_tar, std::vector<std::uint64_t>{k_archive_bytes});
    // The finished archive stays in the count while the model adds to it: 2000 + 600 = 2600.
    EXPECT_EQ(table.state(entry.id)->done, k_archive_bytes + 600);

    // The engine is there now; the second try fetches only the rest.
    table.finish(entry.id, first.error().text);
    ASSERT_TRUE(table.begin(entry.id, missing_bytes(m_services, entry, false)));
    // The total is the whole model, although 600 bytes already lie in its part file. Those 600
    // count as done when the download resumes, so the final count still reaches 1000.
    EXPECT_EQ(table.state(entry.id)->total, k_model_bytes);
    Status second = run_install_job(m_services, table, entry, false);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(range_of(m_transport.calls().back()), "bytes=600-");
    EXPECT_EQ(table.state(entry.id)->done, k_model_bytes);
    EXPECT_TRUE(is_installed(m_services.places, entry, false));
}

}  // namespace
}  // namespace orlato
