// An ordinary copy on Windows: the text alone as CF_UNICODETEXT, without the
// format that keeps our own paste text out of clipboard history.

#include <windows.h>

#include <cstring>

#include "base/unicode.h"
#include "platform/plain_clipboard.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

constexpr int k_open_tries = 10;
constexpr DWORD k_open_pause_ms = 5;

std::unexpected<Error> last_failure() {
    return fail(hresult_reason(HRESULT_FROM_WIN32(GetLastError())));
}

}  // namespace

Status put_clipboard_plain_text(std::string_view utf8) {
    std::u16string units = utf8_to_utf16(utf8);
    units.push_back(u'\0');
    const std::size_t bytes = units.size() * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) return last_failure();
    void* data = GlobalLock(block);
    if (data == nullptr) {
        GlobalFree(block);
        return last_failure();
    }
    std::memcpy(data, units.data(), bytes);
    GlobalUnlock(block);

    // Another program may hold the clipboard open for a moment.
    bool opened = false;
    for (int attempt = 0; attempt < k_open_tries && !opened; ++attempt) {
        opened = OpenClipboard(nullptr) != FALSE;
        if (!opened) Sleep(k_open_pause_ms);
    }
    if (!opened) {
        auto failure = last_failure();
        GlobalFree(block);
        return failure;
    }
    if (!EmptyClipboard() || SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        auto failure = last_failure();
        CloseClipboard();
        GlobalFree(block);
        return failure;
    }
    // The clipboard owns the block from here on.
    if (!CloseClipboard()) return last_failure();
    return {};
}

}  // namespace orlato
