#pragma once
// Unicode over UTF-8 text, with our own tables generated from the Unicode
// Character Database (tools/gen_unicode_tables.py), so both targets agree
// without depending on the C library's locale support.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlato {

// Decodes UTF-8; each invalid or truncated sequence gives U+FFFD.
std::u32string utf8_to_utf32(std::string_view text);
std::string utf32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t code_point);
// True when the text is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// UTF-16 for the Windows APIs; lone surrogates become U+FFFD on the way back.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// The text as Windows programs take it from the clipboard and from edit
// controls: UTF-16 with every line break (LF, CR or CR LF) as CR LF.
std::u16string utf16_with_crlf(std::string_view utf8);

// Simple (one-to-one) Unicode lower-casing, as in UnicodeData.txt.
char32_t to_lower(char32_t c);
std::string to_lower(std::string_view text);
// Simple (one-to-one) Unicode upper-casing, as in UnicodeData.txt.
char32_t to_upper(char32_t c);
// Letters (L*) and digits/numbers (Nd, Nl, No): the "alphanumeric" of our word splitting.
bool is_alphanumeric(char32_t c);
// Unicode White_Space.
bool is_white_space(char32_t c);
// Trims Unicode white space from both ends.
std::string_view trim_unicode(std::string_view text);

// Counts code points (what the settings call characters).
std::size_t count_characters(std::string_view text);

// Word splitting for phrase matching: lower-case, cut at every character that
// is not a letter or digit, drop empty pieces.
std::vector<std::string> split_words(std::string_view text);

}  // namespace orlato
