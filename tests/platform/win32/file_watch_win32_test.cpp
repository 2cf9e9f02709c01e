// Watching settings.ini on Windows: a write and a move over the file each
// call `changed` once on the watch's own thread; other files in the folder
// do not.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "base/thread_name.h"
#include "platform/file_watch.h"
#include "platform/win32/com_util.h"
#include "support/eventually.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FileWatchWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testing_support::unique_temp_path("orlato-watch-");
        // Set here, not where it is declared: there the folder was still
        // empty, so every test watched one "settings.ini" in the working
        // folder, and two tests running side by side saw each other's writes.
        m_file = m_folder / "settings.ini";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        write_file(m_file, "[general]\n");
        auto watch = watch_file(m_file, [this] {
            std::lock_guard lock(m_mutex);
            m_thread_names.push_back(current_thread_name());
            ++m_changes;
        });
        ASSERT_TRUE(watch.has_value()) << watch.error().text;
        m_watch = std::move(*watch);
    }
    void TearDown() override {
        m_watch.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // The calls after the burst settled: long enough for the watch's quiet
    // time, short enough for a test.
    int settled_changes() {
        std::this_thread::sleep_for(400ms);
        return m_changes;
    }

    fs::path m_folder;
    fs::path m_file;
    std::mutex m_mutex;
    std::vector<std::string> m_thread_names;
    std::atomic<int> m_changes{0};
    std::unique_ptr<FileWatch> m_watch;
};

TEST_F(FileWatchWin32, AWriteAndAMoveOverTheFileEachCallChangedOnce) {
    // Written in several steps, as editors do: one burst.
    write_file(m_file, "[general]\nprovider = local\n");
    write_file(m_file, "[general]\nprovider = local\nmodel = x\n");
    ASSERT_TRUE(testing_support::eventually([&] { return m_changes >= 1; }, 3s));
    EXPECT_EQ(settled_changes(), 1);

    const fs::path saved = m_folder / "settings.ini.tmp";
    write_file(saved, "[general]\n");
    ASSERT_TRUE(MoveFileExW(saved.c_str(), m_file.c_str(), MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(testing_support::eventually([&] { return m_changes >= 2; }, 3s));
    EXPECT_EQ(settled_changes(), 2);

    std::lock_guard lock(m_mutex);
    for (const std::string& name : m_thread_names) EXPECT_EQ(name, "orlato-file-watch");
}

TEST_F(FileWatchWin32, OtherFilesInTheFolderAreIgnored) {
    write_file(m_folder / "state", "idle");
    write_file(m_folder / "settings.ini.bak", "[general]\n");
    EXPECT_EQ(settled_changes(), 0);
}

TEST(FileWatchWin32Errors, AFolderThatDoesNotExistFailsWithTheSystemsReason) {
    auto watch = watch_file(fs::temp_directory_path() / "orlato-no-such-folder" / "settings.ini", [] {});
    ASSERT_FALSE(watch.has_value());
    // Windows says the path is not found, Wine 8 that the file is not.
    EXPECT_THAT(watch.error().text, ::testing::AnyOf(hresult_reason(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)),
                                                     hresult_reason(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))));
}

}  // namespace
}  // namespace orlato
