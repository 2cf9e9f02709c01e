// Opening an address in the default browser, or a file or folder with its
// handler, through the shell's "open" verb.

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "base/unicode.h"
#include "platform/shell_open.h"
#include "platform/win32/com_util.h"

namespace orlato {

namespace {

Status shell_open(const std::wstring& wide) {
    // ShellExecuteW returns a value greater than 32 on success; smaller
    // values are error codes (SE_ERR_*, most of them equal to system codes).
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    return fail("the shell refused with code " + std::to_string(result) + ": " +
                hresult_reason(HRESULT_FROM_WIN32(static_cast<DWORD>(result))));
}

}  // namespace

Status open_in_browser(std::string_view address) {
    std::u16string units = utf8_to_utf16(address);
    return shell_open(std::wstring(units.begin(), units.end()));
}

Status open_file_with_system(const std::filesystem::path& path) {
    return shell_open(path.wstring());
}

}  // namespace orlato
