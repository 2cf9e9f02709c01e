// Watching one file on Windows: ReadDirectoryChangesW on its folder,
// overlapped, on a thread of its own that also waits for an event that stops
// it. Editors save in bursts (write, rename a temporary file over the file,
// touch it again), so `changed` waits until the folder has been quiet for a
// moment after the last change to the file.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "base/thread_name.h"
#include "platform/file_watch.h"
#include "platform/win32/com_util.h"
#include "platform/win32/unique_handle.h"

namespace orlato {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds k_quiet_time{50};
constexpr DWORD k_filter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;

std::string last_error_reason() {
    return hresult_reason(HRESULT_FROM_WIN32(GetLastError()));
}

class FileWatchWin32 final : public FileWatch {
public:
    FileWatchWin32(Handle folder, Handle stop, Handle io, std::wstring name, std::function<void()> changed)
        : m_folder(std::move(folder)),
          m_stop(std::move(stop)),
          m_io(std::move(io)),
          m_name(std::move(name)),
          m_changed(std::move(changed)),
          m_thread([this] { watch(); }) {
        // Changes are only recorded from the first read on: the watch counts
        // as started once the thread has asked for them.
        WaitForSingleObject(m_started.get(), INFINITE);
    }

    // The system's code when the first read was refused, else 0.
    DWORD start_error() const { return m_start_error; }

    ~FileWatchWin32() override {
        SetEvent(m_stop.get());
        m_thread.join();
    }

    FileWatchWin32(const FileWatchWin32&) = delete;
    FileWatchWin32& operator=(const FileWatchWin32&) = delete;

private:
    void watch() {
        set_current_thread_name("orlato-file-watch");
        OVERLAPPED overlapped{};
        bool started = false;
        bool reading = false;
        bool pending = false;
        Clock::time_point quiet_at{};
        for (;;) {
            if (!reading) {
                overlapped = {};
                overlapped.hEvent = m_io.get();
                ResetEvent(m_io.get());
                // A folder that went away ends the watch; the host keeps the
                // settings it has.
                const BOOL asked = ReadDirectoryChangesW(m_folder.get(), m_buffer, sizeof(m_buffer), FALSE,
                                                         k_filter, nullptr, &overlapped, nullptr);
                if (!started) {
                    m_start_error = asked ? 0 : GetLastError();
                    started = true;
                    SetEvent(m_started.get());
                }
                if (!asked) return;
                reading = true;
            }
            DWORD timeout = INFINITE;
            if (pending) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(quiet_at - Clock::now());
                timeout = static_cast<DWORD>(std::max<long long>(0, left.count()));
            }
            const HANDLE handles[2] = {m_stop.get(), m_io.get()};
            const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, timeout);
            if (woke == WAIT_OBJECT_0 + 1) {
                reading = false;
                DWORD bytes = 0;
                if (!GetOverlappedResult(m_folder.get(), &overlapped, &bytes, FALSE)) continue;
                if (concerns_file(bytes)) {
                    pending = true;
                    quiet_at = Clock::now() + k_quiet_time;
                }
            } else if (woke == WAIT_TIMEOUT) {
                pending = false;
                m_changed();
            } else {
                // Stopped, or the wait itself failed.
                if (reading) {
                    CancelIoEx(m_folder.get(), &overlapped);
                    DWORD bytes = 0;
                    GetOverlappedResult(m_folder.get(), &overlapped, &bytes, TRUE);
                }
                return;
            }
        }
    }

    // Whether a change in the buffer names the file. Zero bytes means the
    // system lost track of the changes (its buffer overflowed), which may
    // have included ours.
    bool concerns_file(DWORD bytes) const {
        if (bytes == 0) return true;
        std::size_t offset = 0;
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(m_buffer + offset);
            const int length = static_cast<int>(info->FileNameLength / sizeof(wchar_t));
            if (CompareStringOrdinal(info->FileName, length, m_name.c_str(), static_cast<int>(m_name.size()),
                                     TRUE) == CSTR_EQUAL)
                return true;
            if (info->NextEntryOffset == 0) return false;
            offset += info->NextEntryOffset;
        }
    }

    Handle m_folder;
    Handle m_stop;
    Handle m_io;
    std::wstring m_name;
    std::function<void()> m_changed;
    Handle m_started{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD m_start_error = 0;
    alignas(DWORD) std::byte m_buffer[16 * 1024];
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<FileWatch>> watch_file(const std::filesystem::path& file, std::function<void()> changed) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
    Handle folder_handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!folder_handle) return fail(last_error_reason());
    Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle io(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop || !io) return fail(last_error_reason());
    auto watch = std::make_unique<FileWatchWin32>(std::move(folder_handle), std::move(stop), std::move(io),
                                                  file.filename().wstring(), std::move(changed));
    if (const DWORD error = watch->start_error(); error != 0)
        return fail(hresult_reason(HRESULT_FROM_WIN32(error)));
    return watch;
}

}  // namespace orlato
