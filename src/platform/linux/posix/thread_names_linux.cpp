#include "platform/thread_names.h"

#include <pthread.h>

#include <string>

#include "base/thread_name.h"

namespace orlato {
namespace {

// The kernel keeps 15 bytes of a thread's name (16 with the terminating NUL).
constexpr std::size_t k_system_name_bytes = 15;

void name_system_thread(const std::string& name) {
    std::size_t cut = name.size() < k_system_name_bytes ? name.size() : k_system_name_bytes;
    // Step back over continuation bytes so a character is never split.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    std::string system_name = name.substr(0, cut);
    ::pthread_setname_np(::pthread_self(), system_name.c_str());
}

}  // namespace

void install_system_thread_names() {
    set_thread_name_hook(ThreadNameHookSlot::System, name_system_thread);
}

}  // namespace orlato
