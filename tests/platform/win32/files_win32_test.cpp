#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"
#include "platform/files_reasons.h"

namespace orlato {
namespace {

// Windows words its messages differently from Wine, so the text is asked of
// the system, without the closing full stop the files adapter drops.
std::string windows_reason(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

TEST(FilesWin32, FailuresCarryTheSystemsReason) {
    files_reasons::expect_reasons({.parent_is_a_file = windows_reason(ERROR_DIRECTORY),
                                   .target_is_a_folder = windows_reason(ERROR_ACCESS_DENIED)});
}

}  // namespace
}  // namespace orlato
