#include "platform/display_languages.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/unicode.h"

namespace orlato {
namespace {

constexpr const wchar_t* k_profile_key = L"Control Panel\\International\\User Profile";
constexpr const wchar_t* k_languages_value = L"Languages";
// 2,048 bytes hold 1,024 UTF-16 units, far more than the handful of tags a
// user has. A longer list fails to read (ERROR_MORE_DATA) and counts as none.
constexpr DWORD k_buffer_bytes = 2048;

}  // namespace

std::vector<std::string> read_display_languages() {
    std::array<wchar_t, k_buffer_bytes / sizeof(wchar_t)> buffer{};
    DWORD size = k_buffer_bytes;
    // RRF_RT_REG_MULTI_SZ refuses a value of any other type, and RegGetValueW
    // terminates the strings it returns, which RegQueryValueExW does not promise.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, k_profile_key, k_languages_value, RRF_RT_REG_MULTI_SZ,
                                        nullptr, buffer.data(), &size);
    if (status != ERROR_SUCCESS) return {};

    // A multi-string is a run of terminated strings closed by an empty one.
    // The returned size bounds the walk in case the closing terminator is absent.
    std::vector<std::string> tags;
    const std::size_t units = std::min<std::size_t>(size / sizeof(wchar_t), buffer.size());
    std::size_t start = 0;
    while (start < units) {
        std::size_t end = start;
        while (end < units && buffer[end] != L'\0') ++end;
        if (end == start) break;
        std::u16string_view text(reinterpret_cast<const char16_t*>(buffer.data() + start), end - start);
        tags.push_back(utf16_to_utf8(text));
        start = end + 1;
    }
    return tags;
}

}  // namespace orlato
