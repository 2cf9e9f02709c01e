/*
 * Ends child processes on purpose, once by an exception that escapes a thread and once by a plain
 * std::terminate(), and compares the single panic line on stderr with the entry in the log file.
 * The fixture picks the folder that the child logs into and the parent reads afterwards.
 */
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
#include "platform/panic_fixture.h"

namespace orlato {
namespace {

class PanicHandlerDeathTest : public PanicDeathFixture {};

TEST_F(PanicHandlerDeathTest, UncaughtExceptionOnANamedThreadIsOneLine) {
    const std::string line = "panic on orlato-x: panicked at unknown:0:0: first line second line";
    EXPECT_DEATH(
        {
            install_panic_handler();
            set_log_folder(m_folder);
            std::thread([] {
                set_current_thread_name("orlato-x");
                // The line break must come out as a space, or the panic would spread over two
                // lines.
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
