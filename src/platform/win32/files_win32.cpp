#include <windows.h>

#include <algorithm>

#include "base/unicode.h"
#include "platform/files.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

// The system's message for an error code, without the line break and the full
// stop that FormatMessageW ends it with, so that it reads like the Linux reasons
// and can stand after a phrase such as "saving C:\x.ini: ".
std::string system_reason(DWORD code) {
    return hresult_reason(HRESULT_FROM_WIN32(code));
}

Error system_error(DWORD code) { return Error{ErrorKind::Other, system_reason(code)}; }

const wchar_t* wide(const std::filesystem::path& path) { return path.c_str(); }

// Closes a handle when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Closes now and returns the error of a failed close, or 0.
    DWORD close() {
        if (m_handle == INVALID_HANDLE_VALUE) return 0;
        BOOL ok = CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok ? 0 : GetLastError();
    }

private:
    HANDLE m_handle;
};

bool is_folder(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::expected<std::string, ReadFileError> read_file_contents(const std::filesystem::path& path) {
    return read_file_start(path, std::string::npos);
}

std::expected<std::string, ReadFileError> read_file_start(const std::filesystem::path& path,
                                                          std::size_t max_bytes) {
    // Others may keep the file open for writing or replace it meanwhile (an
    // editor, a second copy saving); reading must not stand in their way.
    FileHandle file(CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        DWORD code = GetLastError();
        bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return std::unexpected(
            ReadFileError{missing ? ReadFailure::NotFound : ReadFailure::Unreadable, system_error(code)});
    }
    std::string contents;
    char buffer[65536];
    while (contents.size() < max_bytes) {
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, max_bytes - contents.size()));
        if (!ReadFile(file.get(), buffer, wanted, &got, nullptr))
            return std::unexpected(ReadFileError{ReadFailure::Unreadable, system_error(GetLastError())});
        if (got == 0) break;
        contents.append(buffer, got);
    }
    return contents;
}

Status create_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    std::filesystem::path partial = folder.root_path();
    for (const auto& part : folder.relative_path()) {
        partial /= part;
        if (part.empty() || part == L"." || part == L"..") continue;
        if (CreateDirectoryW(wide(partial), nullptr)) continue;
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS) return std::unexpected(system_error(code));
        // A file of that name is in the way: creating inside it would fail
        // later with a less telling reason.
        if (!is_folder(partial)) return std::unexpected(system_error(ERROR_DIRECTORY));
    }
    return {};
}

Status replace_file_contents(const std::filesystem::path& path, std::string_view contents) {
    if (Status made = create_folders(path.parent_path()); !made) return made;

    std::filesystem::path temporary = path;
    temporary += L".tmp";
    FileHandle file(
        CreateFileW(wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(system_error(GetLastError()));

    // From here on a failure must not leave the half-written temporary file behind.
    auto give_up = [&](DWORD code) -> Status {
        file.close();
        DeleteFileW(wide(temporary));
        return std::unexpected(system_error(code));
    };
    while (!contents.empty()) {
        DWORD chunk = contents.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(contents.size());
        DWORD written = 0;
        if (!WriteFile(file.get(), contents.data(), chunk, &written, nullptr)) return give_up(GetLastError());
        contents.remove_prefix(written);
    }
    // The data must be on disk before the rename makes it the file; otherwise a
    // crash right after the rename could leave an empty settings file.
    if (!FlushFileBuffers(file.get())) return give_up(GetLastError());
    if (DWORD code = file.close(); code != 0) return give_up(code);
    if (!MoveFileExW(wide(temporary), wide(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return give_up(GetLastError());
    return {};
}

}  // namespace orlato
