// The Windows clipboard. Every call opens the clipboard without an owner
// window and closes it again before it returns; blocks handed to the
// clipboard belong to it from SetClipboardData on, and are ours to free when
// it refuses them.

#include "platform/win32/clipboard_win32.h"
#include "platform/win32/desktop_session_win32.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "base/unicode.h"
#include "platform/win32/clipboard_formats_win32.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

constexpr int k_open_tries = 10;
constexpr DWORD k_open_pause_ms = 5;

// Marks clipboard contents that clipboard history, cloud clipboard and
// clipboard monitors should ignore: our paste text is not the user's copy.
constexpr const wchar_t* k_exclude_format_name = L"ExcludeClipboardContentFromMonitorProcessing";

static_assert(sizeof(DROPFILES) == 20, "the header of the dropped-file list is 20 bytes");

// Closes the clipboard when it goes out of scope, unless closed already.
class OpenClipboardScope {
public:
    OpenClipboardScope() : m_open(open_clipboard()) {}
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    ~OpenClipboardScope() { close(); }
    bool is_open() const { return m_open; }
    bool close() {
        if (!m_open) return false;
        m_open = false;
        return CloseClipboard() != FALSE;
    }

private:
    bool m_open;
};

// Locks a global memory block for reading.
class GlobalLockScope {
public:
    explicit GlobalLockScope(HANDLE block) : m_block(block), m_data(block != nullptr ? GlobalLock(block) : nullptr) {}
    GlobalLockScope(const GlobalLockScope&) = delete;
    GlobalLockScope& operator=(const GlobalLockScope&) = delete;
    ~GlobalLockScope() {
        if (m_data != nullptr) GlobalUnlock(m_block);
    }
    void* data() const { return m_data; }

private:
    HANDLE m_block;
    void* m_data;
};

// A movable global block holding a copy of the bytes (one byte for none,
// since a block cannot be empty). Null when it cannot be made, with the
// system's error code of the failed call kept for the caller.
HGLOBAL copy_to_global(const void* bytes, std::size_t length) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length == 0 ? 1 : length);
    if (block == nullptr) return nullptr;
    void* data = GlobalLock(block);
    if (data == nullptr) {
        const DWORD code = GetLastError();
        GlobalFree(block);
        SetLastError(code);
        return nullptr;
    }
    if (length != 0) std::memcpy(data, bytes, length);
    GlobalUnlock(block);
    return block;
}

// The bytes of a format's global block, whole (its global size); nothing when
// the data cannot be read.
std::optional<std::string> read_format(UINT format) {
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) return std::nullopt;
    // GlobalSize also says 0 for a handle that is not a global block, which
    // GlobalLock then refuses; a real block of length 0 is kept as it is.
    const SIZE_T size = GlobalSize(data);
    GlobalLockScope lock(data);
    if (lock.data() == nullptr) return std::nullopt;
    return std::string(static_cast<const char*>(lock.data()), size);
}

// Puts a copy of the bytes on the open clipboard as that format.
bool set_format(UINT format, const void* bytes, std::size_t length) {
    HGLOBAL block = copy_to_global(bytes, length);
    if (block == nullptr) return false;
    if (SetClipboardData(format, block) == nullptr) {
        GlobalFree(block);
        return false;
    }
    return true;
}

// The text of a Unicode-text block: the units up to the first NUL or the end
// of the block, with unpaired surrogates as U+FFFD.
std::string text_from_clipboard_units(const char16_t* units, std::size_t count) {
    std::u16string_view text(units, count);
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string_view::npos) text = text.substr(0, end);
    return utf16_to_utf8(text);
}

// The steps of putting one block on the clipboard alone, for the caller to
// word their failures.
enum class Step { Opening, Emptying, Putting, Closing };

// Empties the clipboard and puts the block there as its only format. The
// failure of a step is worded by `failed` while the system's error code of
// that step is still current; a block the clipboard did not take is freed.
template <class Failed>
Status put_alone(UINT format, HGLOBAL block, const Failed& failed) {
    // Another program may hold the clipboard for a moment; open_clipboard
    // tries again a few times before giving up.
    if (!open_clipboard()) {
        const std::unexpected<Error> failure = failed(Step::Opening);
        GlobalFree(block);
        return failure;
    }
    if (!EmptyClipboard()) {
        const std::unexpected<Error> failure = failed(Step::Emptying);
        CloseClipboard();
        GlobalFree(block);
        return failure;
    }
    if (SetClipboardData(format, block) == nullptr) {
        const std::unexpected<Error> failure = failed(Step::Putting);
        CloseClipboard();
        GlobalFree(block);
        return failure;
    }
    // From here the clipboard owns the block.
    if (!CloseClipboard()) return failed(Step::Closing);
    return {};
}

// The system's message for the calling thread's last error code, as a
// plain copy reports it.
std::unexpected<Error> last_failure() { return fail(hresult_reason(HRESULT_FROM_WIN32(GetLastError()))); }

// The same for the steps of putting a file there. A call that failed without
// setting a code must not read as "The operation completed successfully".
std::unexpected<Error> step_failed(std::string_view step) {
    const DWORD code = GetLastError();
    const std::string reason =
        code == ERROR_SUCCESS ? std::string("the system gave no reason") : hresult_reason(HRESULT_FROM_WIN32(code));
    return fail(std::string(step) + ": " + reason);
}

std::string_view file_step_name(Step step) {
    switch (step) {
        case Step::Opening:
            return "opening the clipboard";
        case Step::Emptying:
            return "emptying the clipboard";
        case Step::Putting:
            return "putting the file on the clipboard";
        case Step::Closing:
            break;
    }
    return "closing the clipboard";
}

// The dropped-file list for one file: a DROPFILES header, the full path
// ended by a zero unit, and one more zero unit ending the list.
std::string file_list(const std::wstring& path) {
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.pt.x = 0;
    header.pt.y = 0;
    header.fNC = FALSE;
    header.fWide = TRUE;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(wchar_t));
    bytes.append(2 * sizeof(wchar_t), '\0');
    return bytes;
}

}  // namespace

bool open_clipboard() {
    for (int attempt = 0; attempt < k_open_tries; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(k_open_pause_ms);
    }
    return false;
}

std::optional<ClipboardSnapshot> ClipboardWin32::take_snapshot() {
    OpenClipboardScope clipboard;
    if (!clipboard.is_open()) return std::nullopt;
    std::vector<std::uint32_t> formats;
    UINT format = 0;
    for (;;) {
        // EnumClipboardFormats ends with 0 both at the end of the list and on
        // an error; only the second sets an error code.
        SetLastError(ERROR_SUCCESS);
        format = EnumClipboardFormats(format);
        if (format == 0) break;
        formats.push_back(format);
    }
    if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
    // The formats are read while the clipboard is still open; the rules say
    // which formats are left out or make the snapshot fail.
    return snapshot_from_formats(formats, [](std::uint32_t entry) { return read_format(entry); });
}

bool ClipboardWin32::restore_snapshot(const ClipboardSnapshot& snapshot) {
    OpenClipboardScope clipboard;
    if (!clipboard.is_open()) return false;
    EmptyClipboard();
    // An entry that cannot be set is left out; the others still go back.
    for (const ClipboardEntry& entry : snapshot.entries())
        set_format(entry.format, entry.bytes.data(), entry.bytes.size());
    return clipboard.close();
}

std::uint64_t ClipboardWin32::sequence() { return GetClipboardSequenceNumber(); }

bool ClipboardWin32::put_hidden_text(std::string_view utf8) {
    const UINT exclude_format = RegisterClipboardFormatW(k_exclude_format_name);
    if (exclude_format == 0) return false;
    std::u16string units = utf16_with_crlf(utf8);
    units.push_back(u'\0');
    OpenClipboardScope clipboard;
    if (!clipboard.is_open()) return false;
    if (!EmptyClipboard()) return false;
    static constexpr unsigned char k_zero[4] = {0, 0, 0, 0};
    const bool text_set = set_format(CF_UNICODETEXT, units.data(), units.size() * sizeof(char16_t));
    const bool mark_set = set_format(exclude_format, k_zero, sizeof k_zero);
    const bool closed = clipboard.close();
    return text_set && mark_set && closed;
}

Status ClipboardWin32::put_plain_text(std::string_view utf8) {
    // The text alone, without the format that keeps our own paste text out
    // of clipboard history.
    std::u16string units = utf8_to_utf16(utf8);
    units.push_back(u'\0');
    HGLOBAL block = copy_to_global(units.data(), units.size() * sizeof(char16_t));
    if (block == nullptr) return last_failure();
    return put_alone(CF_UNICODETEXT, block, [](Step) { return last_failure(); });
}

Status ClipboardWin32::put_file(const std::filesystem::path& file) {
    // The form Explorer itself uses for a copied file: chat programs attach
    // it and a folder receives a copy on Ctrl+V. Programs that receive the
    // list open the path as it stands, so a relative one is completed
    // against our current folder first.
    std::error_code error;
    std::filesystem::path full = file.is_absolute() ? file : std::filesystem::absolute(file, error);
    if (error) full = file;
    const std::string list = file_list(full.native());
    HGLOBAL block = copy_to_global(list.data(), list.size());
    if (block == nullptr) return step_failed("reserving memory for the file list");
    return put_alone(CF_HDROP, block, [](Step step) { return step_failed(file_step_name(step)); });
}

std::optional<std::string> ClipboardWin32::read_text() {
    OpenClipboardScope clipboard;
    if (!clipboard.is_open()) return std::nullopt;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return std::nullopt;
    GlobalLockScope lock(data);
    if (lock.data() == nullptr) return std::nullopt;
    const std::size_t units = GlobalSize(data) / sizeof(char16_t);
    return text_from_clipboard_units(static_cast<const char16_t*>(lock.data()), units);
}

Result<std::unique_ptr<Clipboard>> win32::open_clipboard() {
    // The clipboard is opened call by call, so there is nothing to fail here.
    return std::unique_ptr<Clipboard>(std::make_unique<ClipboardWin32>());
}

}  // namespace orlato
