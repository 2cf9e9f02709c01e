// Placeholder: replaced by the full implementation.
#include "base/unicode.h"
namespace orlato {
bool is_valid_utf8(std::string_view) { return true; }
std::u16string utf8_to_utf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }
std::string utf16_to_utf8(std::u16string_view text) { return std::string(text.begin(), text.end()); }
}
