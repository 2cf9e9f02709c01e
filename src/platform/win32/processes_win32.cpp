// Child processes on Windows: CreateProcessW without a window and suspended,
// put into a kill-on-close job object when the child ends with us, then let
// run. The command line is the program and the arguments each quoted by the
// command-line rules, so that an argument with spaces, quotes or backslashes
// reaches the program as one. Suspension goes thread by thread over a
// snapshot of the system's threads, since Windows has no documented call that
// stops a whole process.

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "base/unicode.h"
#include "base/windows_command_line.h"
#include "platform/processes.h"
#include "platform/win32/child_pipes_win32.h"
#include "platform/win32/com_util.h"
#include "platform/win32/unique_handle.h"

namespace orlato {
namespace {

constexpr int k_suspend_passes = 6;
constexpr int k_resume_checks = 20;

std::string system_reason(DWORD code) {
    return hresult_reason(HRESULT_FROM_WIN32(code));
}
std::unexpected<Error> last_failure() {
    return fail(system_reason(GetLastError()));
}
StartFailure start_failure(DWORD code) {
    return {Error{ErrorKind::Other, system_reason(code)},
            code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND};
}
std::unexpected<StartFailure> last_start_failure() {
    return std::unexpected(start_failure(GetLastError()));
}

std::wstring wide(std::string_view text) {
    auto u16 = utf8_to_utf16(text);
    return std::wstring(u16.begin(), u16.end());
}

std::string narrow(std::wstring_view text) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string path_text(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::wstring command_line(const ChildSpec& spec) {
    std::string line = quote_windows_argument(path_text(spec.program));
    for (const auto& argument : spec.arguments) line += " " + quote_windows_argument(argument);
    return wide(line);
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The environment as CreateProcess expects it: one entry per name without
// regard to case (the last given wins), sorted by name without regard to
// case, as one double-NUL-ended block. A NUL in a value would end the entry
// early and shift the block, so the value is cut there.
std::wstring environment_block(const EnvironmentPairs& pairs) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    for (const auto& [name, value] : pairs) {
        std::wstring wide_name = wide(name);
        std::wstring wide_value = wide(value);
        wide_value = wide_value.substr(0, wide_value.find(L'\0'));
        std::erase_if(entries, [&](const auto& entry) { return same_name(entry.first, wide_name); });
        entries.emplace_back(std::move(wide_name), std::move(wide_value));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                    static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& [name, value] : entries) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

Result<Handle> null_device() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, nullptr));
    if (!handle) return last_failure();
    return handle;
}

// A pipe whose child end can be inherited and whose our end cannot.
Status make_pipe(Handle& child_end, Handle& our_end, bool child_reads) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return last_failure();
    Handle read_handle(read_end), write_handle(write_end);
    Handle& child = child_reads ? read_handle : write_handle;
    if (!SetHandleInformation(child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_failure();
    child_end = std::move(child);
    our_end = std::move(child_reads ? write_handle : read_handle);
    return {};
}

struct Started {
    Handle process;
    Handle job;  // only for a child that ends with us
    DWORD pid = 0;
    Handle input, output, errors;  // our ends, for the streams asked for as pipes
};

// Creates the process, inside a new kill-on-close job when it ends with us.
// Only the child's stream handles are inherited, so that a pipe of ours never
// leaks into another child and keeps its reader from seeing the end.
std::expected<Started, StartFailure> create_child(const ChildSpec& spec) {
    Started started;
    if (spec.lifetime == ChildLifetime::EndsWithUs) {
        started.job = Handle(CreateJobObjectW(nullptr, nullptr));
        if (!started.job) return last_start_failure();
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(started.job.get(), JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits))
            return last_start_failure();
    }

    auto null = null_device();
    if (!null) return std::unexpected(StartFailure{null.error()});
    Handle child_ends[3];
    Handle* our_ends[3] = {&started.input, &started.output, &started.errors};
    const ChildStream uses[3] = {spec.input, spec.output, spec.errors};
    HANDLE streams[3];
    std::vector<HANDLE> inherited = {null->get()};
    for (int i = 0; i < 3; ++i) {
        streams[i] = null->get();
        if (uses[i] != ChildStream::Pipe) continue;
        if (auto made = make_pipe(child_ends[i], *our_ends[i], i == 0); !made)
            return std::unexpected(StartFailure{made.error()});
        streams[i] = child_ends[i].get();
        inherited.push_back(streams[i]);
    }

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return last_start_failure();
    struct AttributeListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListEnd() { DeleteProcThreadAttributeList(list); }
    } attribute_list_end{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return last_start_failure();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0];
    startup.StartupInfo.hStdOutput = streams[1];
    startup.StartupInfo.hStdError = streams[2];
    startup.lpAttributeList = attributes;

    std::wstring line = command_line(spec);
    std::wstring environment;
    if (spec.environment) environment = environment_block(*spec.environment);
    std::wstring folder = spec.working_folder.wstring();
    std::wstring program = spec.program.wstring();
    // Without an application name, CreateProcessW looks the program up as
    // the system does (the program's folder, ours, the system folders, PATH).
    const wchar_t* application = spec.lookup == ProgramLookup::AsGiven ? program.c_str() : nullptr;
    if (program.empty()) return std::unexpected(start_failure(ERROR_FILE_NOT_FOUND));
    PROCESS_INFORMATION info{};
    const DWORD flags =
        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(application, line.data(), nullptr, nullptr, TRUE, flags,
                        spec.environment ? environment.data() : nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info))
        return last_start_failure();
    started.process = Handle(info.hProcess);
    started.pid = info.dwProcessId;
    Handle thread(info.hThread);
    if (started.job && !AssignProcessToJobObject(started.job.get(), started.process.get())) {
        auto failure = start_failure(GetLastError());
        TerminateProcess(started.process.get(), 1);
        WaitForSingleObject(started.process.get(), INFINITE);
        return std::unexpected(failure);
    }
    ResumeThread(thread.get());
    return started;
}

struct SuspendedThread {
    DWORD id;
    Handle handle;
};

class WinChild final : public ChildProcess {
public:
    explicit WinChild(Started started) : m_started(std::move(started)) {}
    ~WinChild() override {
        // Closing the job kills whatever the server itself started.
        if (m_started.job) (void)terminate_and_wait();
    }

    std::uint32_t pid() const override { return m_started.pid; }

    Result<std::optional<int>> exit_status() override {
        DWORD wait = WaitForSingleObject(m_started.process.get(), 0);
        if (wait == WAIT_TIMEOUT) return std::optional<int>();
        if (wait != WAIT_OBJECT_0) return last_failure();
        DWORD code = 0;
        if (!GetExitCodeProcess(m_started.process.get(), &code)) return last_failure();
        return std::optional<int>(static_cast<int>(code));
    }

    std::optional<long long> wait() override {
        if (WaitForSingleObject(m_started.process.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(m_started.process.get(), &code)) return std::nullopt;
        return static_cast<long long>(code);
    }

    // The process handle stays open until this object goes, so the call
    // always names our child, even after it has ended.
    void terminate() override {
        if (m_started.job) TerminateJobObject(m_started.job.get(), 1);
        TerminateProcess(m_started.process.get(), 1);
    }

    Status terminate_and_wait() override {
        if (m_ended) return {};
        if (WaitForSingleObject(m_started.process.get(), 0) != WAIT_OBJECT_0) {
            if (!TerminateProcess(m_started.process.get(), 1)) {
                auto failure = last_failure();
                if (WaitForSingleObject(m_started.process.get(), 0) != WAIT_OBJECT_0) return failure;
            }
            WaitForSingleObject(m_started.process.get(), INFINITE);
        }
        m_ended = true;
        (void)resume();
        return {};
    }

    Status suspend() override {
        for (int pass = 0; pass < k_suspend_passes; ++pass) {
            Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
            if (!snapshot) {
                auto failure = last_failure();
                (void)resume();
                return failure;
            }
            bool calm = true;
            THREADENTRY32 entry{};
            entry.dwSize = sizeof entry;
            for (BOOL more = Thread32First(snapshot.get(), &entry); more;
                 more = Thread32Next(snapshot.get(), &entry)) {
                if (entry.th32OwnerProcessID != m_started.pid || is_listed(entry.th32ThreadID)) continue;
                calm = false;
                Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION | THREAD_SUSPEND_RESUME, FALSE,
                                         entry.th32ThreadID));
                if (!thread || GetProcessIdOfThread(thread.get()) != m_started.pid) continue;
                if (SuspendThread(thread.get()) == static_cast<DWORD>(-1)) continue;
                m_suspended.push_back({entry.th32ThreadID, std::move(thread)});
            }
            if (calm) {
                if (m_suspended.empty()) return fail("the process has no threads");
                return {};
            }
        }
        (void)resume();
        return fail("its threads could not all be suspended, so none was left suspended");
    }

    Status resume() override {
        std::optional<Error> last;
        for (auto& thread : m_suspended) {
            DWORD previous = ResumeThread(thread.handle.get());
            if (previous == static_cast<DWORD>(-1)) {
                last = Error{ErrorKind::Other, system_reason(GetLastError())};
                continue;
            }
            if (previous <= 1) continue;
            // Someone else holds the thread suspended too; see whether they let go.
            bool running = false;
            for (int check = 0; check < k_resume_checks && !running; ++check) {
                Sleep(5);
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

    std::unique_ptr<ChildWriter> take_input() override {
        if (!m_started.input) return nullptr;
        return make_child_writer(std::move(m_started.input));
    }
    std::unique_ptr<ChildReader> take_output() override {
        if (!m_started.output) return nullptr;
        return make_child_reader(std::move(m_started.output));
    }
    std::unique_ptr<ChildReader> take_errors() override {
        if (!m_started.errors) return nullptr;
        return make_child_reader(std::move(m_started.errors));
    }

private:
    bool is_listed(DWORD id) const {
        for (const auto& t : m_suspended) {
            if (t.id == id) return true;
        }
        return false;
    }

    Started m_started;
    std::vector<SuspendedThread> m_suspended;
    bool m_ended = false;
};

}  // namespace

ChildStart start_child(const ChildSpec& spec) {
    auto started = create_child(spec);
    if (!started) return std::unexpected(started.error());
    return std::make_unique<WinChild>(std::move(*started));
}

EnvironmentPairs current_environment() {
    EnvironmentPairs pairs;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return pairs;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // Entries such as "=C:=C:\work" are the shell's drive folders.
        auto equals = text.find(L'=', 1);
        if (text.starts_with(L'=') || equals == std::wstring_view::npos) continue;
        pairs.emplace_back(narrow(text.substr(0, equals)), narrow(text.substr(equals + 1)));
    }
    FreeEnvironmentStringsW(block);
    return pairs;
}

}  // namespace orlato
