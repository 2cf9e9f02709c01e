#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <string>
#include <string_view>

#include "base/fixed_line.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/unicode.h"
#include "base/panic_line.h"
#include "platform/panic.h"

namespace orlato {
namespace {

// The exit status after a panic, the one abort() gives on Windows. abort()
// itself is not used: in a GUI program the C runtime may answer it with a
// message box of its own, and nothing but our log line should appear.
constexpr UINT k_panic_exit_status = 3;

// Only the first panic is logged; a second failure while the first is being
// reported (on another thread, say) would only repeat it.
std::atomic<bool> g_panicked{false};

void log_panic(const std::optional<std::string>& message) {
    if (g_panicked.exchange(true)) return;
    log(panic_line_here(message));
}

[[noreturn]] void on_terminate() {
    log_panic(current_exception_message());
    TerminateProcess(GetCurrentProcess(), k_panic_exit_status);
    // TerminateProcess does not return for the current process.
    std::_Exit(static_cast<int>(k_panic_exit_status));
}

void write_all(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
            return;
        text.remove_prefix(written);
    }
}

long long seconds_since_1970() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100-nanosecond steps since 1601-01-01.
    constexpr unsigned long long k_steps_per_second = 10'000'000;
    constexpr unsigned long long k_seconds_1601_to_1970 = 11'644'473'600;
    unsigned long long steps =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    unsigned long long seconds = steps / k_steps_per_second;
    return seconds > k_seconds_1601_to_1970 ? static_cast<long long>(seconds - k_seconds_1601_to_1970) : 0;
}

// The exception report's working memory. It is static rather than on the
// stack, which after an overflow has only a few kilobytes left (under Wine 8,
// which does not honour SetThreadStackGuarantee, under 2 KB), and only the
// first panic ever uses it.
FixedLine g_entry;
std::size_t g_echo_offset = 0;  // where the entry's text starts after its time
wchar_t g_folder[1024];

// Appends the entry the way base/log.cpp does, without the heap or a lock:
// the data folder may not exist yet, so one level is created.
void append_to_log_file(std::string_view entry) {
    const wchar_t* path = log_file_for_crash_handler();
    if (path == nullptr) return;
    wchar_t* folder = g_folder;
    std::size_t length = wcslen(path);
    if (length < sizeof(g_folder) / sizeof(g_folder[0])) {
        wmemcpy(folder, path, length + 1);
        if (wchar_t* slash = wcsrchr(folder, L'\\'); slash != nullptr && slash != folder) {
            *slash = L'\0';
            CreateDirectoryW(folder, nullptr);
        }
    }
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    write_all(file, entry);
    CloseHandle(file);
}

// Writes the prepared entry to the standard error stream (without its time)
// and to the log file. A thread procedure, so it can run on a stack of its own.
DWORD WINAPI write_panic_entry(void*) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE)
        write_all(error, g_entry.view().substr(g_echo_offset));
    append_to_log_file(g_entry.view());
    return 0;
}

// Reports a processor or system exception: an access violation, a stack
// overflow, an illegal instruction and the like. This may run on the last
// few kilobytes of an overflowed stack or over a damaged heap, so the line is
// put together in a fixed buffer and written with plain system calls instead
// of through log(). Under Wine 8 a report with a few kilobytes of locals
// overflowed the stack a second time and the thread vanished without a trace.
void report_exception(unsigned long code) {
    if (g_panicked.exchange(true)) return;
    FixedLine& entry = g_entry;
    const std::size_t time_size = add_exception_panic_entry(
        entry, static_cast<unsigned long long>(seconds_since_1970()), current_thread_name_view(), code);

    g_echo_offset = time_size;

    // After a stack overflow even the system calls that write the line may
    // need more stack than is left (under Wine 8 CreateFileW did), so a
    // fresh thread writes it. Not for other exceptions: starting a thread
    // takes the loader lock, which the failing thread might hold.
    if (code == static_cast<unsigned long>(EXCEPTION_STACK_OVERFLOW)) {
        HANDLE writer = CreateThread(nullptr, 64 * 1024, write_panic_entry, nullptr, 0, nullptr);
        if (writer != nullptr) {
            WaitForSingleObject(writer, 10'000);
            CloseHandle(writer);
            return;
        }
    }
    write_panic_entry(nullptr);
}

unsigned long exception_code(const EXCEPTION_POINTERS* info) {
    if (info == nullptr || info->ExceptionRecord == nullptr) return 0;
    return static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode);
}

// Exceptions that no handler took. Returning EXCEPTION_EXECUTE_HANDLER ends
// the process with the exception code as its status and without the
// system's crash dialog.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    report_exception(exception_code(info));
    return EXCEPTION_EXECUTE_HANDLER;
}

// A stack overflow is reported as soon as it happens, before the search for
// a handler: that search walks the stack and itself needs more room than an
// overflowed thread has left where SetThreadStackGuarantee is not honoured
// (under Wine 8 the filter was never reached). Nothing in this program
// recovers from a stack overflow, so the process ends here.
LONG WINAPI on_first_chance_exception(EXCEPTION_POINTERS* info) {
    const unsigned long code = exception_code(info);
    if (code != static_cast<unsigned long>(EXCEPTION_STACK_OVERFLOW)) return EXCEPTION_CONTINUE_SEARCH;
    report_exception(code);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return EXCEPTION_CONTINUE_SEARCH;
}

// After a stack overflow the filter runs on what is left of the thread's
// stack; this reserve keeps enough there to format and write the log line.
void reserve_stack_for_the_filter() {
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
}

// Every thread of ours names itself first thing, which makes this the place
// to give it its stack reserve.
void on_thread_named(const std::string&) {
    reserve_stack_for_the_filter();
}

}  // namespace

void install_panic_handler() {
    std::set_terminate(on_terminate);
    SetUnhandledExceptionFilter(on_unhandled_exception);
    AddVectoredExceptionHandler(1, on_first_chance_exception);
    reserve_stack_for_the_filter();
    set_thread_name_hook(ThreadNameHookSlot::CrashHandler, on_thread_named);
}

}  // namespace orlato
