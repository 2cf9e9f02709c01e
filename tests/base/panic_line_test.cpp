#include "base/panic_line.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/thread_name.h"

namespace orlato {
namespace {

TEST(PanicLine, JoinsTheLinesOfTheMessage) {
    struct Case {
        std::optional<std::string_view> message;
        const char* expected;
    } const cases[] = {
        {std::nullopt, "panic on main: panicked at src/x.cpp:12:5"},
        {"boom", "panic on main: panicked at src/x.cpp:12:5: boom"},
        {"first line\nsecond line", "panic on main: panicked at src/x.cpp:12:5: first line second line"},
        {"a\r\nb\rc\n\nd", "panic on main: panicked at src/x.cpp:12:5: a b c  d"},
        {"", "panic on main: panicked at src/x.cpp:12:5: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_panic_line("main", "src/x.cpp", 12, 5, c.message), c.expected);
}

TEST(PanicLine, NamesTheThread) {
    std::string unnamed;
    std::string named;
    std::thread([&] {
        unnamed = format_panic_line(current_thread_name(), k_unknown_panic_file, 0, 0, "x");
    }).join();
    std::thread([&] {
        set_current_thread_name("orlato-dictation");
        named = format_panic_line(current_thread_name(), k_unknown_panic_file, 0, 0, "x");
    }).join();
    EXPECT_EQ(unnamed, "panic on a thread without a name: panicked at unknown:0:0: x");
    EXPECT_EQ(named, "panic on orlato-dictation: panicked at unknown:0:0: x");
}

TEST(CurrentExceptionMessage, ReadsWhatWasThrown) {
    EXPECT_EQ(current_exception_message(), std::nullopt);
    try {
        throw std::runtime_error("disk on fire");
    } catch (...) {
        EXPECT_EQ(current_exception_message(), "disk on fire");
    }
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(current_exception_message(), "an exception that is not a std::exception");
    }
}

}  // namespace
}  // namespace orlato
