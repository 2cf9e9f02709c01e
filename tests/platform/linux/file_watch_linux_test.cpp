// Watching one file with inotify: each way a program changes the file is a
// change, other files of the folder are not, and a save of several steps is
// reported once.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/file_watch.h"
#include "support/eventually.h"

namespace orlato {
namespace {

using testing_support::eventually;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
    // One save is several steps for the system: the file is emptied, written and closed. The watch
    // has to report them as one change.
    std::ofstream(path, std::ios::binary) << text;
}

class FileWatchLinux : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("orlato-file-watch-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_file = m_folder / "settings.ini";
        // Written before any watch starts, so the creation of the file is not counted.
        write_text(m_file, "old");
    }
    void TearDown() override {
        // The callback uses this fixture, so the watch ends first; otherwise the deletion below
        // would count as one more change.
        m_watch.reset();
        fs::remove_all(m_folder);
    }

    void start() {
        auto watch = watch_file(m_file, [this] { ++m_changes; });
        ASSERT_TRUE(watch) << watch.error().text;
        m_watch = std::move(*watch);
    }

    // The count once a change has had time to arrive and its burst to end.
    int settled_changes() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return m_changes.load();
    }

    fs::path m_folder, m_file;
    // Atomic because the callback raises it while the test's own thread sleeps or polls.
    std::atomic<int> m_changes{0};
    std::unique_ptr<FileWatch> m_watch;
};

struct Change {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& file)> make;
};

TEST_F(FileWatchLinux, EachWayOfChangingTheFileIsOneChange) {
    // The order matters, as all cases work on the same file: it has to be deleted before it can be
    // created again.
    const Change changes[] = {
        {"written in place", [](const fs::path&, const fs::path& file) { write_text(file, "new"); }},
        {"a file moved over it",
         [](const fs::path& folder, const fs::path& file) {
             // Writing under another name is no change of the watched file; just the rename on the
             // next line is.
             write_text(folder / "settings.ini.tmp", "new");
             fs::rename(folder / "settings.ini.tmp", file);
         }},
        {"deleted", [](const fs::path&, const fs::path& file) { fs::remove(file); }},
        {"created", [](const fs::path&, const fs::path& file) { write_text(file, "again"); }},
    };
    // One watch serves all four cases, so it must go on working after the file has been replaced
    // or deleted.
    start();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const int before = m_changes.load();
        change.make(m_folder, m_file);
        // Waits for the first report; the line after it then gives a second one time to show up.
        // With a count of 1 before the rename, it must reach 2 and still be 2 after the pause.
        EXPECT_TRUE(eventually([&] { return m_changes.load() > before; }));
        EXPECT_EQ(settled_changes(), before + 1);
    }
}

TEST_F(FileWatchLinux, OtherFilesOfTheFolderAreNoChange) {
    start();
    write_text(m_folder / "other.ini", "x");
    // The new name begins with the watched one, so a match on the start of the name would be
    // caught here.
    fs::rename(m_folder / "other.ini", m_folder / "settings.ini.bak");
    EXPECT_EQ(settled_changes(), 0);
}

TEST_F(FileWatchLinux, AMissingFolderFailsWithTheSystemsReason) {
    // The missing part is the parent folder, and the error names that folder, not the file.
    auto watch = watch_file(m_folder / "gone" / "settings.ini", [] {});
    ASSERT_FALSE(watch);
    EXPECT_EQ(watch.error().text, "watching the folder " + (m_folder / "gone").string() +
                                      " failed: No such file or directory");
}

}  // namespace
}  // namespace orlato
