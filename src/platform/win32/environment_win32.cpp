/*
 * Reads environment variables of the running process as UTF-8. Each lookup asks Windows for the
 * current value, so later changes are seen. A value that is not well-formed UTF-16 is reported as
 * absent, not converted with losses. Callers share one stateless object.
 */
#include <windows.h>

#include <vector>

#include "base/unicode.h"
#include "platform/environment.h"

namespace orlato {
namespace {

bool is_well_formed_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override {
        std::u16string wide_name = utf8_to_utf16(name);
        auto* wname = reinterpret_cast<const wchar_t*>(wide_name.c_str());
        // The size includes the closing zero, so a variable set to nothing gives 1 and only a
        // failed lookup gives 0.
        DWORD needed = GetEnvironmentVariableW(wname, nullptr, 0);
        if (needed == 0) return std::nullopt;
        std::vector<wchar_t> buffer(needed);
        DWORD got = GetEnvironmentVariableW(wname, buffer.data(), needed);
        // The value grew between the two calls and no longer fits.
        if (got >= needed) return std::nullopt;
        std::u16string_view value(reinterpret_cast<const char16_t*>(buffer.data()), got);
        if (!is_well_formed_utf16(value)) return std::nullopt;
        return utf16_to_utf8(value);
    }
};

}  // namespace

const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

}  // namespace orlato
