#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/panic_fixture.h"
#include "platform/panic.h"
#include "platform/thread_names.h"

namespace orlato {
namespace {

// Deep enough to run off any thread's stack long before the limit. The empty
// asm statement lets the buffer's address escape, so the call below might
// change it and the compiler has to keep every frame instead of turning this
// into a loop.
class FatalSignalDeathTest : public PanicDeathFixture {};

volatile int g_depth_limit = 1 << 30;
int recurse(int depth) {
    char buffer[1024];
    buffer[0] = static_cast<char>(depth);
    asm volatile("" : : "r"(buffer) : "memory");
    if (depth > g_depth_limit) return 0;
    return recurse(depth + 1) + buffer[0];
}

TEST_F(FatalSignalDeathTest, StackOverflowOnANamedThreadIsLoggedAndTheSignalKills) {
    const std::string line = "panic on orlato-overflow: panicked at unknown:0:0: fatal signal SIGSEGV";
    EXPECT_EXIT(
        {
            install_panic_handler();
            set_log_folder(m_folder);
            std::thread([] {
                set_current_thread_name("orlato-overflow");
                std::exit(recurse(0));
            }).join();
        },
        ::testing::KilledBySignal(SIGSEGV), ::testing::StrEq(line + "\n"));
    // The signal handler writes the same entry the log would, folder included.
    const std::string log = read_file(m_folder / "orlato.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.substr(0, 1), "[");
    EXPECT_EQ(log.substr(log.find("] ") + 2), line + "\n");
}

TEST_F(FatalSignalDeathTest, AbortOnTheMainThread) {
    EXPECT_EXIT(
        {
            install_panic_handler();
            mark_main_thread();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT),
        ::testing::StrEq("panic on main: panicked at unknown:0:0: fatal signal SIGABRT\n"));
}

TEST(ThreadNameHook, LinuxKeepsTheFirst15Bytes) {
    install_system_thread_names();
    std::string system_name;
    std::thread([&] {
        set_current_thread_name("orlato-waits-for-window");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        system_name = name;
    }).join();
    EXPECT_EQ(system_name, "orlato-waits-fo");
}

}  // namespace
}  // namespace orlato
