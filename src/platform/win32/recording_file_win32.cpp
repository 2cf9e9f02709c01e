// The temporary recording of a voice memo on Windows: a file in the user's
// temporary folder, opened with the temporary attribute (the system keeps it
// in its cache when it can) and delete-on-close, so that Windows removes it
// when the handle closes, also when the process dies in the middle of a memo.

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/unicode.h"
#include "platform/recording_file.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

std::unexpected<Error> system_failure(DWORD code) {
    return fail(hresult_reason(HRESULT_FROM_WIN32(code != 0 ? code : ERROR_GEN_FAILURE)));
}

class WindowsRecordingFile final : public RecordingFile {
public:
    explicit WindowsRecordingFile(HANDLE file) : m_file(file) {}
    ~WindowsRecordingFile() override { CloseHandle(m_file); }
    WindowsRecordingFile(const WindowsRecordingFile&) = delete;
    WindowsRecordingFile& operator=(const WindowsRecordingFile&) = delete;

    Status write_bytes(const char* bytes, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            DWORD written = 0;
            if (!WriteFile(m_file, bytes + done, static_cast<DWORD>(size - done), &written, nullptr))
                return system_failure(GetLastError());
            done += written;
        }
        return {};
    }

    Status seek_to_start() override {
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN)) return system_failure(GetLastError());
        return {};
    }

    Result<std::size_t> read_bytes(char* bytes, std::size_t size) override {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(m_file, bytes, wanted, &got, nullptr)) return system_failure(GetLastError());
        return static_cast<std::size_t>(got);
    }

private:
    HANDLE m_file;
};

}  // namespace

Result<std::optional<std::unique_ptr<RecordingFile>>> create_recording_file(std::string_view name) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return system_failure(length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    const std::u16string wide_name = utf8_to_utf16(name);
    const std::wstring path = std::wstring(folder, length) + std::wstring(wide_name.begin(), wide_name.end());
    // No sharing: nobody else reads a half-written recording, and the
    // delete-on-close handle is the only one.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            return std::optional<std::unique_ptr<RecordingFile>>();
        return system_failure(code);
    }
    return std::optional<std::unique_ptr<RecordingFile>>(std::make_unique<WindowsRecordingFile>(file));
}

}  // namespace orlato
