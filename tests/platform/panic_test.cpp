#include "platform/panic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"

namespace orlato {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each death test runs its statement in a child process; the log file the
// child writes is read back here.
class PanicHandlerDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::filesystem::temp_directory_path() / (std::string("orlato-panic-") + info->name());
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

TEST_F(PanicHandlerDeathTest, UncaughtExceptionOnANamedThreadIsOneLine) {
    const std::string line = "panic on orlato-x: panicked at unknown:0:0: first line second line";
    EXPECT_DEATH(
        {
            install_panic_handler();
            set_log_folder(m_folder);
            std::thread([] {
                set_current_thread_name("orlato-x");
                throw std::runtime_error("first line\nsecond line");
            }).join();
        },
        ::testing::StrEq(line + "\n"));
    expect_logged_once(line);
}

TEST_F(PanicHandlerDeathTest, TerminateWithoutAnExceptionOnTheMainThread) {
    const std::string line = "panic on main: panicked at unknown:0:0";
    EXPECT_DEATH(
        {
            install_panic_handler();
            mark_main_thread();
            set_log_folder(m_folder);
            std::terminate();
        },
        ::testing::StrEq(line + "\n"));
    expect_logged_once(line);
}

}  // namespace
}  // namespace orlato
