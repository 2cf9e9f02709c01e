#pragma once
// Names of the program's threads. Every thread the program starts names
// itself "orlato-" + its job first thing; the log and the panic handler use
// the name to say where something happened. The name is kept per thread here
// in full, and handed to the operating system through a hook that the
// program entry installs (platform/thread_names.h; the system may cut it:
// Linux keeps 15 bytes). A second hook lets the crash handler prepare each
// thread of ours as it starts.
//
// All functions act on the calling thread, except set_thread_name_hook.

#include <string>
#include <string_view>

namespace orlato {

// Names the calling thread and passes the name to the hook, if one is set.
// Names longer than 127 bytes are cut (at a UTF-8 boundary); none of ours are.
void set_current_thread_name(std::string name);

// Marks the calling thread as the main thread, named "main". The operating
// system's name of the main thread is left alone: on Linux it is the name of
// the process itself.
void mark_main_thread();

// The calling thread's name: "main" on the marked main thread, the name it
// was given, or "a thread without a name".
std::string current_thread_name();

// The same without allocating, for a crash handler running in a signal. The
// view points into thread-local storage and is valid until the thread names
// itself again.
std::string_view current_thread_name_view() noexcept;

// What a thread naming itself calls besides keeping the name: the system's
// naming first, then the crash handler's preparation of the thread. Each is
// set once at start-up, before threads are started; null removes it.
enum class ThreadNameHookSlot { System, CrashHandler };
using ThreadNameHook = void (*)(const std::string& name);
void set_thread_name_hook(ThreadNameHookSlot slot, ThreadNameHook hook);

}  // namespace orlato
