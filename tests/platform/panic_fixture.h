#pragma once
// Shared by the panic handler's death tests on both systems: each test's
// statement runs in a child process that logs into a folder of the test's
// own, which the parent then reads back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace orlato {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class PanicDeathFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::filesystem::temp_directory_path() /
                   (std::string("orlato-panic-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // The log file holds exactly one entry with this text.
    void expect_logged_once(const std::string& text) {
        const std::string log = read_file(m_folder / "orlato.log");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(log, match, std::regex(R"(\[[0-9]+\] ([^\n]*)\n)"))) << log;
        EXPECT_EQ(match[1], text);
    }
    std::filesystem::path m_folder;
};

}  // namespace orlato
