// Action programs on Windows: CreateProcessW without a window, the command
// line made of the program and the arguments each quoted by the command-line
// rules (so a dictated text with spaces, quotes or backslashes reaches the
// program as one argument), a Unicode environment block with ORLATO_TEXT, and
// anonymous pipes whose child ends are the only handles the child inherits
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST): a pipe end leaked into another program
// started at the same time would keep our reader from ever seeing the end.
//
// Anonymous pipes cannot be read asynchronously, and a synchronous ReadFile
// cannot be interrupted reliably from another thread, so a reader asks
// PeekNamedPipe how much is waiting and sleeps briefly when nothing is; that
// is what lets cancel() stop it.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/windows_command_line.h"
#include "platform/action_process.h"
#include "platform/win32/com_util.h"
#include "platform/win32/unique_handle.h"

namespace orlato {
namespace {

constexpr std::string_view k_not_found = "Windows cannot find it. Give its whole path, or check its name.";
constexpr DWORD k_reader_pause_ms = 10;

std::string system_reason(DWORD code) {
    return hresult_reason(HRESULT_FROM_WIN32(code));
}

std::wstring wide(std::string_view text) {
    auto u16 = utf8_to_utf16(text);
    return std::wstring(u16.begin(), u16.end());
}

class PipeReader final : public ActionReader {
public:
    explicit PipeReader(Handle pipe) : m_pipe(std::move(pipe)) {}
    std::string read_some(std::size_t max) override {
        while (!m_cancelled) {
            DWORD waiting = 0;
            // Fails with ERROR_BROKEN_PIPE once every writer has closed its end.
            if (!PeekNamedPipe(m_pipe.get(), nullptr, 0, nullptr, &waiting, nullptr)) return {};
            if (waiting == 0) {
                Sleep(k_reader_pause_ms);
                continue;
            }
            std::string buffer(std::min<std::size_t>(max, waiting), '\0');
            DWORD got = 0;
            if (!ReadFile(m_pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
                got == 0)
                return {};
            buffer.resize(got);
            return buffer;
        }
        return {};
    }
    void cancel() override { m_cancelled = true; }

private:
    Handle m_pipe;
    std::atomic<bool> m_cancelled{false};
};

class PipeWriter final : public ActionWriter {
public:
    explicit PipeWriter(Handle pipe) : m_pipe(std::move(pipe)) {}
    bool write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (m_cancelled || !m_pipe) return false;
            // Pieces of at most 64 KiB, so that cancel() is seen between them.
            DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 64 * 1024));
            DWORD put = 0;
            if (!WriteFile(m_pipe.get(), bytes.data(), piece, &put, nullptr)) return false;
            bytes.remove_prefix(put);
        }
        return true;
    }
    void close() override { m_pipe.reset(); }
    void cancel() override { m_cancelled = true; }

private:
    Handle m_pipe;
    std::atomic<bool> m_cancelled{false};
};

class WindowsActionProcess final : public ActionProcess {
public:
    WindowsActionProcess(Handle process, Handle input, Handle output, Handle errors)
        : m_process(std::move(process)),
          m_input(std::move(input)),
          m_output(std::move(output)),
          m_errors(std::move(errors)) {}

    std::unique_ptr<ActionWriter> take_input() override {
        if (!m_input) return nullptr;
        return std::make_unique<PipeWriter>(std::move(m_input));
    }
    std::unique_ptr<ActionReader> take_output() override {
        if (!m_output) return nullptr;
        return std::make_unique<PipeReader>(std::move(m_output));
    }
    std::unique_ptr<ActionReader> take_errors() override {
        if (!m_errors) return nullptr;
        return std::make_unique<PipeReader>(std::move(m_errors));
    }

    std::optional<long long> wait() override {
        if (WaitForSingleObject(m_process.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(m_process.get(), &code)) return std::nullopt;
        return static_cast<long long>(code);
    }

    // The process handle stays open until this object goes, so the call
    // always names our program, even after it has ended.
    void terminate() override { TerminateProcess(m_process.get(), 1); }

private:
    Handle m_process;
    Handle m_input, m_output, m_errors;
};

// The variable's name in an environment entry: up to the first "=" after the
// first character (the hidden per-drive entries such as "=C:=C:\x" begin
// with one).
std::wstring_view entry_name(std::wstring_view entry) {
    std::size_t end = entry.find(L'=', 1);
    return end == std::wstring_view::npos ? entry : entry.substr(0, end);
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// Our environment with ORLATO_TEXT set to the text, sorted by name without
// regard to case as CreateProcess expects, as one double-NUL-ended block.
std::wstring environment_block(std::string_view text) {
    const std::wstring variable = wide(k_action_text_variable);
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            std::wstring_view view(entry);
            if (!same_name(entry_name(view), variable)) entries.emplace_back(view);
        }
        FreeEnvironmentStringsW(block);
    }
    std::wstring value = wide(text);
    // A NUL would end the entry early and shift the block; the text is cut there.
    value = value.substr(0, value.find(L'\0'));
    entries.push_back(variable + L"=" + value);
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring_view an = entry_name(a), bn = entry_name(b);
        return CompareStringOrdinal(an.data(), static_cast<int>(an.size()), bn.data(),
                                    static_cast<int>(bn.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring result;
    for (const auto& entry : entries) {
        result += entry;
        result += L'\0';
    }
    result += L'\0';
    return result;
}

std::wstring user_profile_folder() {
    DWORD size = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    if (size == 0) return {};
    std::wstring folder(size, L'\0');
    DWORD got = GetEnvironmentVariableW(L"USERPROFILE", folder.data(), size);
    if (got == 0 || got >= size) return {};
    folder.resize(got);
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    return folder;
}

// A pipe whose child end can be inherited and whose our end cannot.
bool make_pipe(Handle& child_end, Handle& our_end, bool child_reads) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
    Handle read_handle(read_end), write_handle(write_end);
    Handle& child = child_reads ? read_handle : write_handle;
    if (!SetHandleInformation(child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return false;
    child_end = std::move(child_reads ? read_handle : write_handle);
    our_end = std::move(child_reads ? write_handle : read_handle);
    return true;
}

}  // namespace

Result<std::unique_ptr<ActionProcess>> start_action_process(const ActionProcessSpec& spec) {
    if (spec.program.empty()) return fail(std::string(k_not_found));
    Handle child_in, our_in, child_out, our_out, child_err, our_err;
    if (!make_pipe(child_in, our_in, true) || !make_pipe(child_out, our_out, false) ||
        !make_pipe(child_err, our_err, false))
        return fail(system_reason(GetLastError()));

    std::string line = quote_windows_argument(spec.program);
    for (const auto& argument : spec.arguments) line += " " + quote_windows_argument(argument);
    std::wstring command_line = wide(line);
    std::wstring environment = environment_block(spec.text);
    std::wstring folder = user_profile_folder();

    HANDLE inherited[] = {child_in.get(), child_out.get(), child_err.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return fail(system_reason(GetLastError()));
    struct AttributeListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListEnd() { DeleteProcThreadAttributeList(list); }
    } attribute_list_end{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        return fail(system_reason(GetLastError()));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in.get();
    startup.StartupInfo.hStdOutput = child_out.get();
    startup.StartupInfo.hStdError = child_err.get();
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info)) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return fail(std::string(k_not_found));
        return fail(system_reason(code));
    }
    CloseHandle(info.hThread);
    return std::make_unique<WindowsActionProcess>(Handle(info.hProcess), std::move(our_in),
                                                  std::move(our_out), std::move(our_err));
}

}  // namespace orlato
