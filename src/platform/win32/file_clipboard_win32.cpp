// A file on the Windows clipboard in the dropped-files format (CF_HDROP), the
// form Explorer itself uses for a copied file: chat programs attach it and a
// folder receives a copy on Ctrl+V.
//
// The block is a DROPFILES header followed by the list of full paths, each
// ended by a zero unit, and one more zero unit ending the list.

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_clipboard.h"
#include "platform/win32/com_util.h"
#include "platform/win32/desktop_win32.h"

namespace orlato {
namespace {

static_assert(sizeof(DROPFILES) == 20, "the header of the dropped-file list is 20 bytes");

// The system's message for the calling thread's last error code. A call that
// failed without setting a code must not read as "The operation completed
// successfully".
std::string last_error_reason() {
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) return "the system gave no reason";
    return hresult_reason(HRESULT_FROM_WIN32(code));
}

std::unexpected<Error> step_failed(std::string_view step) {
    return fail(std::string(step) + ": " + last_error_reason());
}

// A movable global block holding the dropped-file list for one file.
HGLOBAL make_file_list(const std::wstring& path) {
    const std::size_t size = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    // GMEM_ZEROINIT leaves the drop point, the non-client flag and the two
    // closing zero units at zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (block == nullptr) return nullptr;
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    if (bytes == nullptr) {
        const DWORD code = GetLastError();
        GlobalFree(block);
        SetLastError(code);
        return nullptr;
    }
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.pt.x = 0;
    header.pt.y = 0;
    header.fNC = FALSE;
    header.fWide = TRUE;
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, path.data(), path.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    return block;
}

}  // namespace

Status put_file_on_clipboard(const std::filesystem::path& file) {
    // Programs that receive the list open the path as it stands, so a
    // relative one is completed against our current folder first.
    std::error_code error;
    std::filesystem::path full = file.is_absolute() ? file : std::filesystem::absolute(file, error);
    if (error) full = file;

    HGLOBAL block = make_file_list(full.native());
    if (block == nullptr) return step_failed("reserving memory for the file list");
    // Another program may hold the clipboard for a moment; open_clipboard
    // tries again a few times before giving up.
    if (!open_clipboard()) {
        const std::unexpected<Error> failure = step_failed("opening the clipboard");
        GlobalFree(block);
        return failure;
    }
    if (!EmptyClipboard()) {
        const std::unexpected<Error> failure = step_failed("emptying the clipboard");
        CloseClipboard();
        GlobalFree(block);
        return failure;
    }
    if (SetClipboardData(CF_HDROP, block) == nullptr) {
        // The block is still ours when the clipboard refuses it.
        const std::unexpected<Error> failure = step_failed("putting the file on the clipboard");
        CloseClipboard();
        GlobalFree(block);
        return failure;
    }
    // From here the clipboard owns the block.
    if (!CloseClipboard()) return step_failed("closing the clipboard");
    return {};
}

}  // namespace orlato
