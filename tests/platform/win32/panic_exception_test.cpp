#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/panic_fixture.h"
#include "base/unicode.h"
#include "platform/panic.h"
#include "platform/thread_names.h"

namespace orlato {
namespace {

class UnhandledExceptionDeathTest : public PanicDeathFixture {};

TEST_F(UnhandledExceptionDeathTest, AccessViolationOnANamedThreadIsLogged) {
    const std::string line = "panic on orlato-fault: panicked at unknown:0:0: exception code 0xC0000005";
    EXPECT_DEATH(
        {
            install_panic_handler();
            set_log_folder(m_folder);
            std::thread([] {
                set_current_thread_name("orlato-fault");
                // A page that may not be touched. Not the null pointer: under
                // Wine 8 (64-bit) a write to address 0 went through without
                // any fault.
                int* volatile nowhere =
                    static_cast<int*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
                *nowhere = 1;
            }).join();
        },
        ::testing::StrEq(line + "\n"));
    expect_logged_once(line);
}

// Deep enough to run off any thread's stack long before the limit. The empty
// asm statement lets the buffer's address escape, so the call below might
// change it and the compiler has to keep every frame instead of turning this
// into a loop.
volatile int g_depth_limit = 1 << 30;
int recurse(int depth) {
    char buffer[1024];
    buffer[0] = static_cast<char>(depth);
    asm volatile("" : : "r"(buffer) : "memory");
    if (depth > g_depth_limit) return 0;
    return recurse(depth + 1) + buffer[0];
}

TEST_F(UnhandledExceptionDeathTest, StackOverflowOnANamedThreadIsLogged) {
    const std::string line = "panic on orlato-overflow: panicked at unknown:0:0: exception code 0xC00000FD";
    EXPECT_DEATH(
        {
            install_panic_handler();
            set_log_folder(m_folder);
            std::thread([] {
                set_current_thread_name("orlato-overflow");
                std::exit(recurse(0));
            }).join();
        },
        ::testing::StrEq(line + "\n"));
    expect_logged_once(line);
}

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

TEST(ThreadNameHook, WindowsGetsTheWholeName) {
    FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    if (address == nullptr) GTEST_SKIP() << "this system has no thread descriptions";
    auto get_description =
        reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(address));
    install_system_thread_names();
    std::string description;
    std::thread([&] {
        set_current_thread_name("orlato-waits-for-window");
        PWSTR text = nullptr;
        if (SUCCEEDED(get_description(GetCurrentThread(), &text)) && text != nullptr) {
            description = utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
            LocalFree(text);
        }
    }).join();
    EXPECT_EQ(description, "orlato-waits-for-window");
}

}  // namespace
}  // namespace orlato
