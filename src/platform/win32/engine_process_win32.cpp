// Child processes for the engine runner on Windows: created suspended and
// without a window, put into a job object that kills them when its handle
// closes, then let run. Suspension goes thread by thread over a snapshot of
// the system's threads, since Windows has no documented call that stops a
// whole process.

#include <windows.h>

#include <tlhelp32.h>

#include <thread>
#include <vector>

#include "base/unicode.h"
#include "platform/engine_process.h"
#include "platform/win32/com_util.h"
#include "platform/win32/unique_handle.h"

namespace orlato {
namespace {

// Each pass of suspend() takes a fresh snapshot and the last one must find nothing new, so at most
// five passes can add threads before a sixth confirms.
constexpr int k_suspend_passes = 6;
// With the 5 ms sleep in resume(), this waits at least about 100 ms for each thread that stays
// suspended.
constexpr int k_resume_checks = 20;

std::string system_reason(DWORD code) { return hresult_reason(HRESULT_FROM_WIN32(code)); }
std::unexpected<Error> last_failure() { return fail(system_reason(GetLastError())); }

// Copying unit by unit loses nothing, because wchar_t is 16 bits wide on Windows.
std::wstring wide(std::string_view text) {
    auto u16 = utf8_to_utf16(text);
    return std::wstring(u16.begin(), u16.end());
}

std::string narrow(std::wstring_view text) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// One argument quoted by the rules the C runtime uses to split a command line.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    // An empty argument has to take the quoted path, as "", or it would vanish from the child's
    // argument list.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are special only in front of a quote, so each run is counted before it is
    // written. For example, say "hi" becomes "say \"hi\"", while the inner backslash of C:\my dir
    // stays single.
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// The program path goes first because the child takes the first item as its own name, its argv[0].
std::wstring command_line(const ChildSpec& spec) {
    std::wstring line;
    append_quoted(line, spec.program.wstring());
    for (const auto& argument : spec.arguments) {
        line += L' ';
        append_quoted(line, wide(argument));
    }
    return line;
}

// Pairs A=1 and B=2 give A=1, zero, B=2, zero, and one more zero that ends the block.
std::wstring environment_block(const EnvironmentPairs& pairs) {
    std::wstring block;
    for (const auto& [name, value] : pairs) {
        block += wide(name);
        block += L'=';
        block += wide(value);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// The job handle has to live as long as the child should: closing the last handle to it kills the
// process.
struct Started {
    Handle process;
    Handle job;
    DWORD pid = 0;
};

// Creates the process inside a new kill-on-close job. Only the given handles
// are inherited, so that a pipe of ours never leaks into another child and
// keeps its reader from seeing the end.
Result<Started> create_in_job(const ChildSpec& spec, HANDLE output, HANDLE errors, HANDLE input) {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return last_failure();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return last_failure();
    }

    std::vector<HANDLE> inherited = {input, output};
    if (errors != output) inherited.push_back(errors);
    SIZE_T size = 0;
    // This call only measures: it is expected to fail and leaves the needed byte count in size, so
    // its result is ignored.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return last_failure();
    // Declared after storage, so on every return below the list is deleted before the memory it
    // lives in is freed.
    struct AttributeListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListEnd() { DeleteProcThreadAttributeList(list); }
    } attribute_list_end{attributes};
    // The attribute list keeps a pointer to the array instead of copying it, so inherited must
    // stay alive and unchanged until CreateProcessW has returned.
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        return last_failure();
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = errors;
    startup.lpAttributeList = attributes;

    // CreateProcessW may write into the command line buffer, so it gets a string of its own that
    // can be modified.
    std::wstring line = command_line(spec);
    std::wstring environment;
    if (spec.environment) environment = environment_block(*spec.environment);
    std::wstring folder = spec.working_folder.wstring();
    PROCESS_INFORMATION info{};
    // Suspended creation keeps the program from running before it is in the job; otherwise it
    // could start a process of its own that stays outside. The Unicode flag is needed because the
    // environment block holds wide characters.
    const DWORD flags =
        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(spec.program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                        spec.environment ? environment.data() : nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &startup.StartupInfo, &info)) {
        return last_failure();
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    // A process that did not get into the job would survive the job's closing, suspended for good,
    // so it is ended here by hand. The reason is taken first, since the later calls may overwrite
    // the last error.
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        auto failure = last_failure();
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        return failure;
    }
    ResumeThread(thread.get());
    return Started{std::move(process), std::move(job), info.dwProcessId};
}

// Opened for both reading and writing, so one handle can serve as input and as output. It is
// inheritable, as the handle list in create_in_job() requires.
Result<Handle> null_device() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
    if (!handle) return last_failure();
    return handle;
}

struct PipePair {
    Handle read;   // ours, not inherited
    Handle write;  // the child's
};

// Both ends are created inheritable, then the flag is taken off the read end, which leaves only
// the write end for a child.
Result<PipePair> make_pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return last_failure();
    PipePair pair{Handle(read), Handle(write)};
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return pair;
}

// ReadFile fails once the last write handle is closed, and that ends the loop. The caller must
// therefore have closed its own copy of the write end, or this never returns.
std::string read_pipe_to_end(HANDLE pipe) {
    std::string data;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
    return data;
}

class WinPipe final : public OutputPipe {
public:
    explicit WinPipe(Handle handle) : m_handle(std::move(handle)) {}
    // Blocks until some bytes arrive and may return fewer than max. With a max above zero, an
    // empty string means the pipe has ended or the read failed.
    std::string read_some(std::size_t max) override {
        std::string buffer(max, '\0');
        DWORD got = 0;
        if (!ReadFile(m_handle.get(), buffer.data(), static_cast<DWORD>(max), &got, nullptr)) got = 0;
        buffer.resize(got);
        return buffer;
    }

private:
    Handle m_handle;
};

// While the handle is open, Windows does not give the id to another thread, so comparing ids in
// is_listed() is reliable.
struct SuspendedThread {
    DWORD id;
    Handle handle;
};

// Each entry in m_suspended stands for one suspension made by this object and still to be undone.
// suspend() adds entries and resume() takes them all away.
class WinChild final : public ChildProcess {
public:
    WinChild(Started started, Handle errors)
        : m_process(std::move(started.process)), m_job(std::move(started.job)), m_pid(started.pid),
          m_errors(std::move(errors)) {}
    ~WinChild() override {
        (void)terminate_and_wait();
        // Closing the job kills whatever the server itself started.
    }

    std::uint32_t pid() const override { return m_pid; }

    // The wait decides whether the process still runs, because its exit code could itself equal
    // STILL_ACTIVE. An empty optional means it is running. Codes above the int range turn
    // negative: 0xC0000005 is reported as -1073741819.
    Result<std::optional<int>> exit_status() override {
        DWORD wait = WaitForSingleObject(m_process.get(), 0);
        if (wait == WAIT_TIMEOUT) return std::optional<int>();
        if (wait != WAIT_OBJECT_0) return last_failure();
        DWORD code = 0;
        if (!GetExitCodeProcess(m_process.get(), &code)) return last_failure();
        return std::optional<int>(static_cast<int>(code));
    }

    // Can be called repeatedly: after the first success m_ended makes it return at once. It
    // returns success only when the process has really ended.
    Status terminate_and_wait() override {
        if (m_ended) return {};
        if (WaitForSingleObject(m_process.get(), 0) != WAIT_OBJECT_0) {
            if (!TerminateProcess(m_process.get(), 1)) {
                auto failure = last_failure();
                // Termination also fails when the process has just ended by itself, so only one
                // that is still running counts as a failure.
                if (WaitForSingleObject(m_process.get(), 0) != WAIT_OBJECT_0) return failure;
            }
            WaitForSingleObject(m_process.get(), INFINITE);
        }
        // The resume() that follows serves to empty m_suspended and close its thread handles. Its
        // result does not matter for a process that has ended.
        m_ended = true;
        (void)resume();
        return {};
    }

    // Threads not yet stopped can create others while a snapshot is being walked, so passes repeat
    // until one finds no unlisted thread. If the first pass stops three threads and the second
    // finds one more, the third has to find none. A failure resumes everything, including threads
    // held from an earlier call.
    Status suspend() override {
        for (int pass = 0; pass < k_suspend_passes; ++pass) {
            // A thread snapshot covers the whole system whatever process id is passed, hence the
            // owner check on each entry.
            Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
            if (!snapshot) {
                auto failure = last_failure();
                (void)resume();
                return failure;
            }
            bool calm = true;
            THREADENTRY32 entry{};
            entry.dwSize = sizeof entry;
            for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
                if (entry.th32OwnerProcessID != m_pid || is_listed(entry.th32ThreadID)) continue;
                // Cleared before the thread is opened, so one that cannot be opened or suspended
                // forces another pass. If it has ended meanwhile, the next snapshot no longer
                // shows it.
                calm = false;
                Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION | THREAD_SUSPEND_RESUME, FALSE,
                                         entry.th32ThreadID));
                // The thread may have ended since the snapshot and its id gone to another process,
                // so the owner is checked again on the open handle before anything is stopped.
                if (!thread || GetProcessIdOfThread(thread.get()) != m_pid) continue;
                if (SuspendThread(thread.get()) == static_cast<DWORD>(-1)) continue;
                m_suspended.push_back({entry.th32ThreadID, std::move(thread)});
            }
            if (calm) {
                // Finding no threads at all, as with a process that has ended, must not pass for a
                // successful suspension.
                if (m_suspended.empty()) return fail("the process has no threads");
                return {};
            }
        }
        (void)resume();
        return fail("its threads could not all be suspended, so none was left suspended");
    }

    // A failure on one thread does not keep the others from being resumed. Only the last failure
    // is reported, and the list is emptied either way, so a second call does not retry.
    Status resume() override {
        std::optional<Error> last;
        for (auto& thread : m_suspended) {
            DWORD previous = ResumeThread(thread.handle.get());
            if (previous == static_cast<DWORD>(-1)) {
                last = Error{ErrorKind::Other, system_reason(GetLastError())};
                continue;
            }
            // ResumeThread returns the count before the call: 1 means the thread runs now, while 2
            // means one suspension is left that is not ours.
            if (previous <= 1) continue;
            // Someone else holds the thread suspended too; see whether they let go.
            bool running = false;
            for (int check = 0; check < k_resume_checks && !running; ++check) {
                Sleep(5);
                // Suspending is used as a probe, because it returns the count before the call.
                // Zero means the thread was running; the ResumeThread below undoes the probe in
                // either case.
                DWORD count = SuspendThread(thread.handle.get());
                if (count == static_cast<DWORD>(-1)) break;
                ResumeThread(thread.handle.get());
                running = count == 0;
            }
            if (!running) last = Error{ErrorKind::Other, "a thread is held suspended by another"};
        }
        m_suspended.clear();
        if (last) return std::unexpected(*last);
        return {};
    }

    // Ownership of the read end passes to the caller. The result is null when the child was
    // started without an error pipe.
    std::unique_ptr<OutputPipe> take_error_output() override {
        if (!m_errors) return nullptr;
        return std::make_unique<WinPipe>(std::move(m_errors));
    }

private:
    bool is_listed(DWORD id) const {
        for (const auto& t : m_suspended) {
            if (t.id == id) return true;
        }
        return false;
    }

    Handle m_process;
    Handle m_job;
    DWORD m_pid;
    Handle m_errors;
    std::vector<SuspendedThread> m_suspended;
    bool m_ended = false;
};

}  // namespace

// Input and output go to the null device, and errors too unless a pipe is asked for. The local
// write end closes on return, so the reader can see the end once the child's side is closed.
Result<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec) {
    auto null = null_device();
    if (!null) return std::unexpected(null.error());
    PipePair errors;
    if (spec.error_output == ErrorOutput::Pipe) {
        auto pipe = make_pipe();
        if (!pipe) return std::unexpected(pipe.error());
        errors = std::move(*pipe);
    }
    auto started = create_in_job(spec, null->get(), errors.write ? errors.write.get() : null->get(), null->get());
    if (!started) return std::unexpected(started.error());
    return std::make_unique<WinChild>(std::move(*started), std::move(errors.read));
}

Result<CapturedOutput> run_and_capture(const ChildSpec& spec, std::chrono::milliseconds limit) {
    auto null = null_device();
    if (!null) return std::unexpected(null.error());
    auto output = make_pipe();
    if (!output) return std::unexpected(output.error());
    auto errors = make_pipe();
    if (!errors) return std::unexpected(errors.error());
    auto started = create_in_job(spec, output->write.get(), errors->write.get(), null->get());
    if (!started) return std::unexpected(started.error());
    // Our copies of the write ends must be closed before the readers start, or the pipes would
    // never end and the joins below would hang.
    output->write.reset();
    errors->write.reset();

    // Each reader thread writes a field of its own, and neither field is read until both threads
    // are joined, so no lock is needed.
    CapturedOutput captured;
    // Both pipes are drained at once, so that a program filling one while we
    // wait on the other cannot stall.
    std::thread error_reader([&] { captured.errors = read_pipe_to_end(errors->read.get()); });
    std::thread output_reader([&] { captured.output = read_pipe_to_end(output->read.get()); });
    const bool finished = WaitForSingleObject(started->process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    if (!finished) {
        // Ends the program and anything it started, which closes the pipes.
        TerminateJobObject(started->job.get(), 1);
        WaitForSingleObject(started->process.get(), INFINITE);
    }
    output_reader.join();
    error_reader.join();
    // On a timeout, whatever output was read up to then is dropped.
    if (!finished) return fail("it did not finish in time");
    DWORD code = 0;
    GetExitCodeProcess(started->process.get(), &code);
    captured.exit_status = static_cast<int>(code);
    return captured;
}

EnvironmentPairs current_environment() {
    EnvironmentPairs pairs;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return pairs;
    // The block is a run of terminated strings closed by an empty one, so each step skips the text
    // and its zero unit.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // Entries such as "=C:=C:\work" are the shell's drive folders.
        auto equals = text.find(L'=', 1);
        // The split is at the first equals sign after the name, so A=b=c gives the name A and the
        // value b=c.
        if (text.starts_with(L'=') || equals == std::wstring_view::npos) continue;
        pairs.emplace_back(narrow(text.substr(0, equals)), narrow(text.substr(equals + 1)));
    }
    FreeEnvironmentStringsW(block);
    return pairs;
}

}  // namespace orlato
