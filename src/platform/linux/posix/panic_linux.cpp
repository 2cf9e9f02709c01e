#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>

#include "base/fixed_line.h"
#include "base/log.h"
#include "base/panic_line.h"
#include "base/thread_name.h"
#include "platform/panic.h"

namespace orlato {
namespace {

constexpr int k_fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t k_signal_stack_bytes = 64 * 1024;

// Only the first panic is logged. The terminate handler ends in abort(),
// whose SIGABRT would otherwise be reported a second time.
std::atomic<bool> g_panicked{false};

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::string_view signal_name(int signal_number) {
    switch (signal_number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "an unexpected signal";
    }
}

// Appends the entry the way base/log.cpp does, with only async-signal-safe
// calls: the data folder may not exist yet, so one level is created.
void append_to_log_file(const FixedLine& entry) {
    const char* path = log_file_for_crash_handler();
    if (path == nullptr) return;
    char folder[4096];
    std::size_t length = std::strlen(path);
    if (length < sizeof(folder)) {
        std::memcpy(folder, path, length + 1);
        if (char* slash = std::strrchr(folder, '/'); slash != nullptr && slash != folder) {
            *slash = '\0';
            ::mkdir(folder, 0700);
        }
    }
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    write_all(fd, entry.view().data(), entry.view().size());
    ::close(fd);
}

void on_fatal_signal(int signal_number, siginfo_t*, void*) {
    if (!g_panicked.exchange(true)) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        FixedLine entry;
        const std::size_t time_size =
            add_signal_panic_entry(entry, now.tv_sec > 0 ? static_cast<unsigned long long>(now.tv_sec) : 0,
                                   current_thread_name_view(), signal_name(signal_number));

        std::string_view echo = entry.view().substr(time_size);
        write_all(STDERR_FILENO, echo.data(), echo.size());
        append_to_log_file(entry);
    }
    // SA_RESETHAND put the default action back. The signal stays blocked
    // until this handler returns and is then delivered again, which ends the
    // process the way it would have ended without us (a core dump included).
    ::raise(signal_number);
}

[[noreturn]] void on_terminate() {
    if (!g_panicked.exchange(true)) {
        log(panic_line_here(current_exception_message()));
    }
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// The signal handler runs on an alternate stack, so that a stack overflow can
// still be reported. Each thread needs its own; the memory is given back when
// the thread ends, after the stack is switched off.
struct SignalStack {
    void* memory = nullptr;
    ~SignalStack() {
        if (memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local SignalStack t_signal_stack;

void ensure_signal_stack() {
    if (t_signal_stack.memory != nullptr) return;
    stack_t current{};
    // A stack someone else set up (a sanitizer, for one) is kept.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = std::malloc(k_signal_stack_bytes);
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = k_signal_stack_bytes;
    if (::sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    t_signal_stack.memory = memory;
}

// Every thread of ours names itself first thing, which makes this the place
// to give it its signal stack.
void on_thread_named(const std::string&) {
    ensure_signal_stack();
}

}  // namespace

void install_panic_handler() {
    std::set_terminate(on_terminate);
    set_thread_name_hook(ThreadNameHookSlot::CrashHandler, on_thread_named);
    ensure_signal_stack();

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal_number : k_fatal_signals) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace orlato
