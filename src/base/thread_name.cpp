#include "base/thread_name.h"

#include <atomic>
#include <cstring>

namespace orlato {
namespace {

constexpr std::size_t k_max_name_bytes = 127;
constexpr std::string_view k_unnamed = "a thread without a name";

// Plain arrays rather than a std::string: thread-local objects with a
// constructor are set up on first use, which may allocate, and a crash
// handler running in a signal must be able to read the name without that.
thread_local char t_name[k_max_name_bytes + 1] = {};
thread_local std::size_t t_name_size = 0;
thread_local bool t_named = false;

std::atomic<ThreadNameHook> g_hooks[2] = {nullptr, nullptr};

void store_name(std::string_view name) {
    if (name.size() > k_max_name_bytes) {
        std::size_t cut = k_max_name_bytes;
        // Step back over continuation bytes so a character is never split.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    std::memcpy(t_name, name.data(), name.size());
    t_name[name.size()] = '\0';
    t_name_size = name.size();
    t_named = true;
}

}  // namespace

void set_current_thread_name(std::string name) {
    store_name(name);
    for (const std::atomic<ThreadNameHook>& slot : g_hooks)
        if (ThreadNameHook hook = slot.load(std::memory_order_acquire)) hook(name);
}

void mark_main_thread() {
    store_name("main");
}

std::string current_thread_name() {
    return std::string(current_thread_name_view());
}

std::string_view current_thread_name_view() noexcept {
    if (!t_named) return k_unnamed;
    return std::string_view(t_name, t_name_size);
}

void set_thread_name_hook(ThreadNameHookSlot slot, ThreadNameHook hook) {
    g_hooks[static_cast<std::size_t>(slot)].store(hook, std::memory_order_release);
}

}  // namespace orlato
