#include "base/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/path_text.h"

namespace orlato {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "the file ends in the middle of a line";
    return lines;
}

// A fresh folder for the log, gone again after the test; the process-wide log
// folder is cleared on the way out.
class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A name outside ASCII, since user names (and so data folders) often are.
        m_root = std::filesystem::temp_directory_path() /
                 path_from_utf8(std::string("orlato-log-test-\xC3\xA9-") + info->name());
        std::filesystem::remove_all(m_root);
        m_folder = m_root / "data" / "Orlato";
    }
    void TearDown() override {
        set_log_folder(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::filesystem::path m_root;
    std::filesystem::path m_folder;
};

TEST(LogLine, HasTheSecondsTheMessageAndALineFeed) {
    EXPECT_EQ(format_log_line(1700000000, "orlato stopped: x"), "[1700000000] orlato stopped: x\n");
    EXPECT_EQ(format_log_line(-5, "before 1970"), "[0] before 1970\n");
}

TEST_F(LogFolder, CreatesTheFolderAndAppendsLines) {
    set_log_folder(m_folder);
    log("first");
    log("second entry");
    std::vector<std::string> lines = lines_of(read_file(m_folder / "orlato.log"));
    ASSERT_EQ(lines.size(), 2u);
    const std::regex shape(R"(\[[0-9]+\] (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, shape)) << lines[0];
    EXPECT_EQ(match[1], "first");
    ASSERT_TRUE(std::regex_match(lines[1], match, shape)) << lines[1];
    EXPECT_EQ(match[1], "second entry");
}

// A message nobody cut (a 5 MB value pasted into an error text) still makes
// one entry of bounded length that says how long the message was.
TEST_F(LogFolder, CutsAnOverlongMessageToOneBoundedLine) {
    set_log_folder(m_folder);
    log("model = " + std::string(5'000'000, 'x'));
    std::vector<std::string> lines = lines_of(read_file(m_folder / "orlato.log"));
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected_end = "x\xE2\x80\xA6 (5000008 bytes)";
    EXPECT_TRUE(lines[0].ends_with(expected_end)) << lines[0].substr(lines[0].size() - 40);
    EXPECT_LT(lines[0].size(), k_log_message_bytes + 64);
}

TEST_F(LogFolder, WithoutAFolderOrAWritableFileItStillReturns) {
    set_log_folder(std::nullopt);
    log("to the standard error stream only");
    EXPECT_EQ(log_file_for_crash_handler(), nullptr);

    // A file standing where the folder should be: nothing can be written.
    std::filesystem::create_directories(m_root);
    std::ofstream(m_root / "blocked") << "x";
    set_log_folder(m_root / "blocked");
    log("lost");
    EXPECT_EQ(read_file(m_root / "blocked"), "x");
}

TEST_F(LogFolder, TellsTheCrashHandlerTheFile) {
    set_log_folder(m_folder);
    const auto* path = log_file_for_crash_handler();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::filesystem::path(path), m_folder / "orlato.log");
}

TEST_F(LogFolder, ConcurrentWritersKeepLinesWhole) {
    set_log_folder(m_folder);
    constexpr int k_threads = 4;
    constexpr int k_entries = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([t] {
            // Long enough that a torn write would show.
            const std::string filler(300, static_cast<char>('a' + t));
            for (int i = 0; i < k_entries; ++i)
                log(std::to_string(t) + ":" + std::to_string(i) + ":" + filler);
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<std::string> lines = lines_of(read_file(m_folder / "orlato.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(k_threads * k_entries));
    const std::regex shape(R"(\[[0-9]+\] ([0-9]):([0-9]+):([a-z]+))");
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = std::stoi(match[1]);
        EXPECT_EQ(match[3], std::string(300, static_cast<char>('a' + t)));
        seen.insert(std::string(match[1]) + ":" + std::string(match[2]));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(k_threads * k_entries));
}

}  // namespace
}  // namespace orlato
