#pragma once
// Hands the names our threads give themselves (base/thread_name.h) to the
// operating system, where debuggers, crash dumps and process lists show
// them: Linux keeps the first 15 bytes (pthread_setname_np), Windows the
// whole name as the thread's description. Independent of the panic handler,
// so a program or test that installs none still has named threads.
//
// Called once by the program entry on the main thread, before other threads
// start.

namespace orlato {

void install_system_thread_names();

}  // namespace orlato
