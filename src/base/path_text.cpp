#include "base/path_text.h"

#include <type_traits>

#include "base/unicode.h"

namespace orlato {
namespace {

// Windows paths are UTF-16 (wchar_t); everywhere else they are bytes, which we
// treat as UTF-8. Converting by hand instead of through the library's codecvt
// keeps this from throwing on text that is not well-formed. Templates, so
// that only the branch for this system's character type is compiled.
template <class Char>
std::filesystem::path from_utf8(std::string_view text) {
    if constexpr (std::is_same_v<Char, wchar_t>) {
        std::u16string units = utf8_to_utf16(text);
        return std::filesystem::path(std::wstring(units.begin(), units.end()));
    } else {
        return std::filesystem::path(std::string(text));
    }
}

template <class Char>
std::string to_utf8(const std::basic_string<Char>& native) {
    if constexpr (std::is_same_v<Char, wchar_t>) {
        return utf16_to_utf8(std::u16string(native.begin(), native.end()));
    } else {
        return native;
    }
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
    return from_utf8<std::filesystem::path::value_type>(text);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return to_utf8(path.native());
}

}  // namespace orlato
