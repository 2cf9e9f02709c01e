#pragma once
// The process-wide panic handler. Called first thing by the program entry, on
// the main thread, before any other thread starts.
//
// Once installed, a panic on any thread (an exception that nobody catches,
// std::terminate, and the system's fatal faults: signals such as SIGSEGV on
// Linux, unhandled exceptions such as access violations on Windows) is logged
// as one line "panic on " + the thread's name + ": panicked at " + location
// (+ ":" + message), and the process ends without printing anything else.
// It also prepares each thread of ours as it names itself (an alternate
// signal stack on Linux, a stack reserve for the report on Windows); the
// system's names of threads are platform/thread_names.h.

namespace orlato {

void install_panic_handler();

}  // namespace orlato
