/*
 * Reads, writes, deletes and renames files and folders through Win32 calls, and turns each failure
 * into an Error that carries the system's message text. FileHandle owns the handles behind the
 * streaming reader and writer and those in the whole-file functions, so an early return still
 * closes them. GetLastError holds one value per thread that later calls may overwrite, so its code
 * is taken before any cleanup. Replacing a whole file goes through a temporary neighbour: create
 * the folders, write, flush, close, then rename over the target.
 */
#include <windows.h>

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

// The pointer belongs to the path and lasts only as long as it does. A temporary such as folder /
// L"*" lives until the end of the full expression, which is enough for a call made there.
const wchar_t* wide(const std::filesystem::path& path) { return path.c_str(); }

// Closes a handle when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    // A copy would close the same handle a second time.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Closes now and returns the error of a failed close, or 0.
    DWORD close() {
        if (m_handle == INVALID_HANDLE_VALUE) return 0;
        BOOL ok = CloseHandle(m_handle);
        // Marked as closed even when CloseHandle failed, so the destructor or a second close()
        // does not try again.
        m_handle = INVALID_HANDLE_VALUE;
        return ok ? 0 : GetLastError();
    }

private:
    HANDLE m_handle;
};

bool is_folder(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(wide(path));
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class HandleReader final : public FileReader {
public:
    explicit HandleReader(HANDLE handle) : m_file(handle) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        // ReadFile counts in 32 bits. A buffer of 0x100000000 bytes cast directly would ask for 0
        // bytes, and the result would look like the end of the file; the cap makes it a short read
        // instead.
        DWORD want = buffer.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(buffer.size());
        DWORD got = 0;
        if (!ReadFile(m_file.get(), buffer.data(), want, &got, nullptr))
            return std::unexpected(system_error(GetLastError()));
        return static_cast<std::size_t>(got);
    }

private:
    FileHandle m_file;
};

class HandleWriter final : public FileWriter {
public:
    explicit HandleWriter(HANDLE handle) : m_file(handle) {}
    Status write(std::string_view bytes) override {
        if (!m_file.valid()) return std::unexpected(system_error(ERROR_INVALID_HANDLE));
        // Goes on until everything is written, in pieces of at most 268,435,456 bytes: 600,000,000
        // bytes go out as two full pieces and one of 63,129,088. Only what WriteFile reports as
        // written is dropped, so a short write resumes at the right byte.
        while (!bytes.empty()) {
            DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!WriteFile(m_file.get(), bytes.data(), chunk, &written, nullptr))
                return std::unexpected(system_error(GetLastError()));
            bytes.remove_prefix(written);
        }
        return {};
    }
    // Flushes before closing, so that errors in getting the data to disk are still reported. The
    // handle is closed on success and failure alike; a later write() or finish() gets
    // ERROR_INVALID_HANDLE.
    Status finish() override {
        if (!m_file.valid()) return std::unexpected(system_error(ERROR_INVALID_HANDLE));
        if (!FlushFileBuffers(m_file.get())) {
            DWORD code = GetLastError();
            m_file.close();
            return std::unexpected(system_error(code));
        }
        if (DWORD code = m_file.close(); code != 0) return std::unexpected(system_error(code));
        return {};
    }

private:
    FileHandle m_file;
};

// The first code means the last name in the path is absent, the second that a folder leading to it
// is.
bool is_missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Deletes what the folder holds. A link or junction inside is removed as
// itself, never followed into.
DWORD empty_folder(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW item{};
    HANDLE search = FindFirstFileW(wide(folder / L"*"), &item);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // The root of an empty drive has no "." entry to match, so finding nothing there counts as
        // already empty.
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    DWORD result = 0;
    do {
        const std::wstring_view name = item.cFileName;
        // continue in a do-while jumps to the condition, so FindNextFileW still advances.
        if (name == L"." || name == L"..") continue;
        const std::filesystem::path inner = folder / item.cFileName;
        // A read-only file cannot be deleted until the attribute is gone.
        if ((item.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesW(wide(inner),
                               item.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        const bool folder_item = (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (folder_item) {
            // Contents go first, because RemoveDirectoryW takes only an empty folder. The first
            // failure ends the loop and passes up through each level; what was deleted by then
            // stays deleted.
            if (!link && (result = empty_folder(inner)) != 0) break;
            if (!RemoveDirectoryW(wide(inner))) {
                result = GetLastError();
                break;
            }
        } else if (!DeleteFileW(wide(inner))) {
            result = GetLastError();
            break;
        }
    } while (FindNextFileW(search, &item));
    // Reached after a break too. The search must be closed before the caller removes this folder,
    // since an open search holds on to it.
    FindClose(search);
    return result;
}

}  // namespace

Result<std::unique_ptr<FileReader>> open_file_reader(const std::filesystem::path& path) {
    HANDLE file =
        CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(system_error(GetLastError()));
    return std::make_unique<HandleReader>(file);
}

Result<std::unique_ptr<FileWriter>> open_file_writer(const std::filesystem::path& path, WriteStart start) {
    // OPEN_ALWAYS keeps existing contents, CREATE_ALWAYS empties them; both create a missing file.
    const DWORD disposition = start == WriteStart::Append ? OPEN_ALWAYS : CREATE_ALWAYS;
    HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(system_error(GetLastError()));
    // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so the last error
    // decides whether the move failed.
    if (start == WriteStart::Append &&
        SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        DWORD code = GetLastError();
        CloseHandle(file);
        return std::unexpected(system_error(code));
    }
    return std::make_unique<HandleWriter>(file);
}

std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data)) return std::nullopt;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4,294,967,301.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Status remove_file(const std::filesystem::path& path) {
    if (DeleteFileW(wide(path))) return {};
    DWORD code = GetLastError();
    // The file being gone is the wanted outcome, so a missing one counts as success.
    if (is_missing(code)) return {};
    return std::unexpected(system_error(code));
}

Status remove_folder_tree(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (is_missing(code)) return {};
        return std::unexpected(system_error(code));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(system_error(ERROR_DIRECTORY));
    // For a link or junction only the link itself is removed below; its target keeps its contents.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        if (DWORD code = empty_folder(path); code != 0) return std::unexpected(system_error(code));
    }
    if (!RemoveDirectoryW(wide(path))) return std::unexpected(system_error(GetLastError()));
    return {};
}

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_REPLACE_EXISTING cannot replace a folder, so this case is answered first with a
    // fitting reason.
    if (is_folder(to)) return std::unexpected(system_error(ERROR_ALREADY_EXISTS));
    if (!MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::unexpected(system_error(GetLastError()));
    return {};
}

std::expected<std::string, ReadFileError> read_file_contents(const std::filesystem::path& path) {
    // Others may keep the file open for writing or replace it meanwhile (an
    // editor, a second copy saving); reading must not stand in their way.
    FileHandle file(CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        DWORD code = GetLastError();
        // Callers can tell a file that does not exist yet from one that exists but cannot be read.
        bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return std::unexpected(
            ReadFileError{missing ? ReadFailure::NotFound : ReadFailure::Unreadable, system_error(code)});
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            return std::unexpected(ReadFileError{ReadFailure::Unreadable, system_error(GetLastError())});
        if (got == 0) break;
        contents.append(buffer, got);
    }
    return contents;
}

Status create_folders(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, so there is nothing to create.
    if (folder.empty()) return {};
    // Starts at the root, which is never created itself: for C:\a\b the loop tries C:\a, then
    // C:\a\b.
    std::filesystem::path partial = folder.root_path();
    for (const auto& part : folder.relative_path()) {
        partial /= part;
        if (part.empty() || part == L"." || part == L"..") continue;
        if (CreateDirectoryW(wide(partial), nullptr)) continue;
        DWORD code = GetLastError();
        // An existing folder is fine, including one that another process created just now.
        if (code != ERROR_ALREADY_EXISTS) return std::unexpected(system_error(code));
        // A file of that name is in the way: creating inside it would fail
        // later with a less telling reason.
        if (!is_folder(partial)) return std::unexpected(system_error(ERROR_DIRECTORY));
    }
    return {};
}

Status replace_file_contents(const std::filesystem::path& path, std::string_view contents) {
    if (Status made = create_folders(path.parent_path()); !made) return made;

    // The temporary file sits beside the target, x.ini.tmp for x.ini, so the rename stays within
    // one folder. Until then the target keeps its old contents.
    std::filesystem::path temporary = path;
    temporary += L".tmp";
    FileHandle file(
        CreateFileW(wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Returns without give_up: the temporary file was not opened here, and may belong to another
    // writer that holds it unshared.
    if (!file.valid()) return std::unexpected(system_error(GetLastError()));

    // From here on a failure must not leave the half-written temporary file behind.
    auto give_up = [&](DWORD code) -> Status {
        // Opened without sharing, the file cannot be deleted while this handle is open. After the
        // close further down this does nothing.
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
    // The rename too needs the unshared handle closed first.
    if (DWORD code = file.close(); code != 0) return give_up(code);
    if (!MoveFileExW(wide(temporary), wide(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return give_up(GetLastError());
    return {};
}

}  // namespace orlato
