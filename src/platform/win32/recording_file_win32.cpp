// The temporary recording of a voice memo on Windows: a file in the user's
// temporary folder, opened with the temporary attribute (the system keeps it
// in its cache when it can) and delete-on-close, so that Windows removes it
// when the handle closes, also when the process dies in the middle of a memo.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/recording_file.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

constexpr std::size_t k_buffer_bytes = 64 * 1024;
constexpr int k_max_tries = 100;

std::unexpected<Error> system_failure(DWORD code) {
    return fail(hresult_reason(HRESULT_FROM_WIN32(code != 0 ? code : ERROR_GEN_FAILURE)));
}

class WindowsRecordingFile final : public RecordingFile {
public:
    explicit WindowsRecordingFile(HANDLE file) : m_file(file) { m_buffer.reserve(k_buffer_bytes); }
    ~WindowsRecordingFile() override { CloseHandle(m_file); }
    WindowsRecordingFile(const WindowsRecordingFile&) = delete;
    WindowsRecordingFile& operator=(const WindowsRecordingFile&) = delete;

    Status write(std::span<const std::int16_t> samples) override {
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        std::size_t size = samples.size_bytes();
        while (size > 0) {
            const std::size_t taken = std::min(k_buffer_bytes - m_buffer.size(), size);
            m_buffer.insert(m_buffer.end(), bytes, bytes + taken);
            bytes += taken;
            size -= taken;
            if (m_buffer.size() == k_buffer_bytes) {
                if (auto flushed = flush(); !flushed) return flushed;
            }
        }
        return {};
    }

    Status rewind() override {
        if (auto flushed = flush(); !flushed) return flushed;
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN)) return system_failure(GetLastError());
        return {};
    }

    Result<std::size_t> read(std::span<std::int16_t> buffer) override {
        auto* bytes = reinterpret_cast<char*>(buffer.data());
        std::size_t filled = 0;
        // Whole samples only: a short read may end inside one.
        while (filled < buffer.size_bytes()) {
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size_bytes() - filled, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(m_file, bytes + filled, wanted, &got, nullptr)) return system_failure(GetLastError());
            if (got == 0) break;
            filled += got;
        }
        return filled / sizeof(std::int16_t);
    }

private:
    Status flush() {
        std::size_t done = 0;
        while (done < m_buffer.size()) {
            DWORD written = 0;
            if (!WriteFile(m_file, m_buffer.data() + done, static_cast<DWORD>(m_buffer.size() - done), &written,
                           nullptr))
                return system_failure(GetLastError());
            done += written;
        }
        m_buffer.clear();
        return {};
    }

    HANDLE m_file;
    std::vector<char> m_buffer;
};

}  // namespace

Result<std::unique_ptr<RecordingFile>> create_recording_file() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return system_failure(length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    const std::wstring stem =
        std::wstring(folder, length) + L"Orlato recording " + std::to_wstring(GetCurrentProcessId()) + L" ";
    for (int counter = 1; counter <= k_max_tries; ++counter) {
        const std::wstring path = stem + std::to_wstring(counter) + L".pcm";
        // No sharing: nobody else reads a half-written recording, and the
        // delete-on-close handle is the only one.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            return system_failure(code);
        }
        return std::make_unique<WindowsRecordingFile>(file);
    }
    return fail("no free name");
}

}  // namespace orlato
