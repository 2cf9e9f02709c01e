#include "base/thread_name.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace orlato {
namespace {

std::string g_hooked;
void remember(const std::string& name) {
    g_hooked = name;
}

TEST(ThreadName, EachThreadKeepsItsOwnName) {
    std::string before;
    std::string after;
    std::thread([&] {
        before = current_thread_name();
        set_current_thread_name("orlato-waits-for-window");
        after = current_thread_name();
    }).join();
    EXPECT_EQ(before, "a thread without a name");
    // Longer than the 15 bytes Linux keeps; our copy is whole.
    EXPECT_EQ(after, "orlato-waits-for-window");

    std::string main_name;
    std::thread([&] {
        mark_main_thread();
        main_name = current_thread_name();
    }).join();
    EXPECT_EQ(main_name, "main");
}

TEST(ThreadName, HookSeesTheFullNameAndOverlongNamesAreCutWhole) {
    set_thread_name_hook(ThreadNameHookSlot::System, remember);
    std::string cut;
    std::thread([&] {
        set_current_thread_name("orlato-x");
        // 126 ASCII bytes and then a two-byte letter: 128 bytes, cut before the letter.
        set_current_thread_name(std::string(126, 'n') + "\xC3\xA9");
        cut = current_thread_name();
    }).join();
    set_thread_name_hook(ThreadNameHookSlot::System, nullptr);
    EXPECT_EQ(g_hooked, std::string(126, 'n') + "\xC3\xA9");
    EXPECT_EQ(cut, std::string(126, 'n'));
}

}  // namespace
}  // namespace orlato
