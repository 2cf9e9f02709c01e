// The installs in the background: the thread's name, the table's running
// flag, what a failure and a stop report, and a resume after a stop.

#include "core/download/installs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/thread_name.h"
#include "core/download/download_fixture.h"
#include "support/eventually.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::numbered_bytes;

// Ten pieces of 300 bytes. With 20 ms before each, the slow install lasts about 200 ms, long
// enough for a test to act in the middle.
constexpr std::uint64_t k_size = 3000;

class InstallThreadsTest : public testing_support::DownloadFolder {
protected:
    void SetUp() override {
        DownloadFolder::SetUp();
        // The engine is in place already: only the model is fetched.
        m_services.transport = &m_transport;
        // Fixed to Windows whatever system runs the test, so that the whisper-server.exe written
        // below counts as the engine.
        m_services.places.system = HostSystem::Windows;
        m_services.places.local_folder = root();
        write(root() / "engines" / "whisper-bin-x64" / "whisper-server.exe", "program");
        m_entry = *find_model("whisper-base", HostSystem::Windows);
        m_entry.model = ModelFile{"ggml-base.bin", "https://models.example/ggml-base.bin",
                                  testing_support::digest_of(numbered_bytes(k_size)), k_size};
    }

    // The callbacks use m_lock, m_finished and m_log. Tests keep the result in a local variable,
    // which is destroyed, and its threads joined, before those members go away.
    std::unique_ptr<InstallThreads> installs() {
        return std::make_unique<InstallThreads>(
            m_services,
            [this](const std::string& key) {
                // The callback runs on an install thread while the test's thread may be reading
                // the list.
                std::lock_guard lock(m_lock);
                m_finished.push_back(key + " on " + current_thread_name());
            },
            m_log.sink());
    }
    // An install whose model arrives in pieces 20 ms apart, so that a test
    // can act while it runs.
    std::unique_ptr<InstallThreads> start_slow_install() {
        // The answer is scripted before the install starts, because from then on another thread
        // uses the transport.
        FakeHttpOutcome slow = answer(200, numbered_bytes(k_size));
        slow.pause_before_piece = 20ms;
        m_transport.script(slow);
        auto threads = installs();
        threads->start_install(m_entry, false);
        return threads;
    }
    std::vector<std::string> finished() {
        std::lock_guard lock(m_lock);
        return m_finished;
    }
    // Waits for the running flag to clear. The tests read the log and the finished list right
    // after this, so they depend on both being written before the flag changes.
    bool ended(InstallThreads& threads, std::string_view key) {
        return eventually([&] { return !threads.table().running(key); }, 10s);
    }

    InstallServices m_services;
    CatalogModel m_entry;
    testing_support::LogLines m_log;
    std::mutex m_lock;
    std::vector<std::string> m_finished;
};

TEST_F(InstallThreadsTest, AStopReportsNothingAndTheNextInstallResumes) {
    auto threads = start_slow_install();
    // A second start while it runs changes nothing.
    threads->start_install(m_entry, false);
    // Waits for three of the ten pieces, so the stop comes with something to resume and much still
    // missing.
    ASSERT_TRUE(eventually([&] { return threads->table().state(m_entry.id)->done >= 900; }));
    threads->table().request_stop(m_entry.id);
    ASSERT_TRUE(ended(*threads, m_entry.id));

    const InstallState stopped = *threads->table().state(m_entry.id);
    // A stop that was asked for is not a failure: no text in the table and no line in the log.
    EXPECT_FALSE(stopped.failure);
    EXPECT_EQ(stopped.total, k_size);
    EXPECT_TRUE(m_log.lines().empty());
    // One entry, although start_install was called twice, so the second call ran no job of its
    // own.
    EXPECT_EQ(finished(), std::vector<std::string>{"whisper-base on orlato-install"});
    // How much arrives before the stop depends on timing, so the rest of the test works from the
    // measured size. At 1200 bytes, for example, the next request must be "bytes=1200-".
    const std::size_t kept = read(root() / "models" / "ggml-base.bin.part").size();
    EXPECT_GE(kept, 900u);
    EXPECT_LT(kept, k_size);

    m_transport.script(answer(206, numbered_bytes(k_size).substr(kept)));
    threads->start_install(m_entry, false);
    ASSERT_TRUE(ended(*threads, m_entry.id));
    const InstallState done = *threads->table().state(m_entry.id);
    EXPECT_FALSE(done.failure);
    // The new start has to clear the earlier stop request, or the second install would end at once
    // as well.
    EXPECT_FALSE(done.stop);
    EXPECT_EQ(done.done, k_size);
    EXPECT_EQ(m_transport.calls().size(), 2u);
    EXPECT_EQ(range_of(m_transport.calls()[1]), "bytes=" + std::to_string(kept) + "-");
    EXPECT_TRUE(is_installed(m_services.places, m_entry, false));
}

TEST_F(InstallThreadsTest, AFailureIsLoggedAndKeptInTheTable) {
    m_transport.script(answer(404, ""));
    auto threads = installs();
    threads->start_install(m_entry, false);
    ASSERT_TRUE(ended(*threads, m_entry.id));
    const std::string reason =
        "the download server answered HTTP 404 for https://models.example/ggml-base.bin";
    // The table keeps the bare reason, while the log line puts the name of the install before it.
    EXPECT_EQ(threads->table().state(m_entry.id)->failure, reason);
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{"installing whisper-base: " + reason});
}

TEST_F(InstallThreadsTest, TheEngineInstallsAloneUnderItsOwnKey) {
    // Set before installs() so that the threads start out with it. On Linux a missing engine is an
    // error without any download, so no answer is scripted.
    m_services.places.system = HostSystem::Linux;
    auto threads = installs();
    threads->start_engine_install(EngineKind::Whisper, false);
    ASSERT_TRUE(ended(*threads, k_engine_install_key));
    const std::optional<std::string> failure = threads->table().state(k_engine_install_key)->failure;
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("whisper-server was not found; ")) << *failure;
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{"installing the engine: " + *failure});
    // An engine installed alone has its own key and its own thread name, different from those of a
    // model install.
    EXPECT_EQ(finished(), std::vector<std::string>{"engine on orlato-engine"});
}

// Dropping the installs stops the running ones and waits for their threads.
TEST_F(InstallThreadsTest, DroppingTheInstallsStopsAndJoinsThem) {
    auto threads = start_slow_install();
    // Makes sure the download is under way, so that the drop below interrupts a running thread and
    // not one yet to begin.
    ASSERT_TRUE(eventually([&] { return threads->table().state(m_entry.id)->done > 0; }));
    threads.reset();
    EXPECT_TRUE(m_log.lines().empty());
    // No waiting is needed, since reset() returns after the thread has ended. The finished
    // callback is still called for an install stopped this way.
    EXPECT_EQ(finished().size(), 1u);
    EXPECT_FALSE(exists(root() / "models" / "ggml-base.bin"));
}

}  // namespace
}  // namespace orlato
