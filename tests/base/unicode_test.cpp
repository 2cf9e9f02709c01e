#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato {
namespace {

// Builds a byte string from raw byte values, so ill-formed UTF-8 can be spelled out.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values) out.push_back(static_cast<char>(v));
    return out;
}

struct DecodeCase {
    const char* name;
    std::string input;
    std::u32string expected;
};

TEST(Utf8Decode, IllFormedSequencesGiveOneReplacementPerMaximalSubpart) {
    const DecodeCase cases[] = {
        {"ascii", "abc", U"abc"},
        {"two byte", "\xC3\xA4", U"\u00E4"},
        {"three byte", "\xE2\x82\xAC", U"\u20AC"},
        {"four byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
        {"largest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"lone continuation", bytes({0x80}), U"\uFFFD"},
        {"two continuations", bytes({0x80, 0xBF}), U"\uFFFD\uFFFD"},
        {"C0 and C1 are never valid", bytes({0xC0, 0xAF, 0xC1, 0x81}), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong three byte slash", bytes({0xE0, 0x80, 0xAF}), U"\uFFFD\uFFFD\uFFFD"},
        {"overlong four byte", bytes({0xF0, 0x80, 0x80, 0xAF}), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", bytes({0xED, 0xA0, 0x80}), U"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 lead", bytes({0xF5, 0x80}), U"\uFFFD\uFFFD"},
        {"FF byte", bytes({0xFF}), U"\uFFFD"},
        {"truncated three byte at end", bytes({0xE2, 0x82}), U"\uFFFD"},
        {"truncated four byte at end", bytes({0xF0, 0x9F, 0x98}), U"\uFFFD"},
        {"truncated then ascii", bytes({0xE2, 0x82, 'x'}), U"\uFFFDx"},
        {"truncated before a valid character", bytes({0xF0, 0x9F, 0xC3, 0xA4}), U"\uFFFD\u00E4"},
        {"lead followed by lead", bytes({0xC3, 0xC3, 0xA4}), U"\uFFFD\u00E4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf32(c.input), c.expected) << c.name;
        const bool well_formed = c.expected.find(U'\uFFFD') == std::u32string::npos;
        EXPECT_EQ(is_valid_utf8(c.input), well_formed) << c.name;
        EXPECT_EQ(count_characters(c.input), c.expected.size()) << c.name;
    }
}

TEST(Utf8Encode, RoundTripsThroughUtf32AndUtf16) {
    const std::string samples[] = {
        "",
        "plain",
        "Grüße, wörld",
        "中文（简体）",
        "Српски",
        "emoji \xF0\x9F\x98\x80 and \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xF4\x8F\xBF\xBF",
        std::string("nul\0inside", 10),
    };
    for (const auto& s : samples) {
        EXPECT_EQ(utf32_to_utf8(utf8_to_utf32(s)), s) << s;
        EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(s)), s) << s;
    }
    EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80"), u"a\xD83D\xDE00");
}

TEST(Utf8Encode, InvalidCodePointsBecomeReplacement) {
    EXPECT_EQ(utf32_to_utf8(std::u32string{0xD800, U'a', 0x110000}), "\xEF\xBF\xBD" "a" "\xEF\xBF\xBD");
    std::string out;
    append_utf8(out, 0x7F);
    append_utf8(out, 0x80);
    append_utf8(out, 0x7FF);
    append_utf8(out, 0x800);
    append_utf8(out, 0xFFFF);
    append_utf8(out, 0x10000);
    EXPECT_EQ(out, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80");
}

TEST(Utf16Decode, LoneSurrogatesBecomeReplacement) {
    const struct {
        const char* name;
        std::u16string input;
        std::string expected;
    } cases[] = {
        {"lone high at end", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
        {"lone low", std::u16string{0xDE00, u'b'}, "\xEF\xBF\xBD" "b"},
        {"high then letter", std::u16string{0xD83D, u'c'}, "\xEF\xBF\xBD" "c"},
        {"reversed pair", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"valid pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.input), c.expected) << c.name;
}

TEST(UnicodeLower, UsesTheSimpleMappings) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"ABC xyz 123", "abc xyz 123"},
        {"ÄÖÜ ß", "äöü ß"},
        {"ΑΒΓ ΣΩ Ά", "αβγ σω ά"},
        {"ПРИВЕТ ЁЖ", "привет ёж"},
        {"ĀĂĄ Ǆ", "āăą ǆ"},  // alternating Latin Extended-A pairs and a digraph
        {"İ", "i"},             // simple mapping only: no combining dot
        {"ＡＢＣ", "ａｂｃ"},   // full-width forms
        {"𐐀", "𐐨"},           // Deseret, outside the BMP
        {"中文 😀", "中文 😀"},  // no case: unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
    EXPECT_EQ(to_lower(U'\u0101'), U'\u0101');  // already lower case
    EXPECT_EQ(to_lower(U'\u212A'), U'k');      // Kelvin sign
}

TEST(UnicodeUpper, UsesTheSimpleMappings) {
    const struct {
        char32_t input;
        char32_t expected;
    } cases[] = {
        {U'a', U'A'},           {U'Z', U'Z'},           {U'7', U'7'},
        {U'\u00E4', U'\u00C4'},  // ä
        {U'\u00DF', U'\u00DF'},  // ß has no one-to-one capital
        {U'\u03C2', U'\u03A3'},  // final sigma
        {U'\u0131', U'I'},       // dotless i
        {U'\u017F', U'S'},       // long s
        {U'\u01C6', U'\u01C4'},  // ǆ to Ǆ
        {U'\U00010428', U'\U00010400'},  // Deseret, outside the BMP
        {U'\u4E2D', U'\u4E2D'},  // no case
    };
    for (const auto& c : cases) EXPECT_EQ(to_upper(c.input), c.expected) << static_cast<std::uint32_t>(c.input);
}

TEST(UnicodeClasses, AlphanumericCoversLettersAndNumbersOnly) {
    const struct {
        char32_t c;
        bool alphanumeric;
    } cases[] = {
        {U'a', true},      {U'Z', true},      {U'7', true},       {U'_', false},
        {U'-', false},     {U' ', false},     {U'\u00E9', true},  {U'\u00DF', true},
        {U'\u4E2D', true},  // CJK ideograph, from a First/Last range
        {U'\uAC00', true},  // Hangul syllable
        {U'\u0663', true},  // Arabic-Indic digit three (Nd)
        {U'\u2163', true},  // Roman numeral four (Nl)
        {U'\u00BD', true},  // vulgar fraction one half (No)
        {U'\u3001', false},  // ideographic comma
        {U'\u00A0', false},  // no-break space
        {U'\U0001F600', false},  // emoji
        {U'\u0301', false},  // combining accent (Mn)
        {U'\U00020000', true},  // CJK Extension B
        {0x10FFFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric) << std::hex << static_cast<unsigned>(c.c);
}

TEST(UnicodeClasses, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                       U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'\0'})
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(TrimUnicode, TrimsUnicodeWhiteSpaceFromBothEnds) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"\u3000\u00A0word\u2003", "word"},
        {"  two words  ", "two words"},
        {"\u200Bkept\u200B", "\u200Bkept\u200B"},  // zero-width space is not white space
        {"x", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.input), c.expected) << c.input;
}

TEST(SplitWords, LowerCasesAndCutsAtEveryNonAlphanumeric) {
    const struct {
        std::string input;
        std::vector<std::string> expected;
    } cases[] = {
        {"Hello, wörld-42 !", {"hello", "wörld", "42"}},
        {"", {}},
        {" ,.;!? ", {}},
        {"New Line", {"new", "line"}},
        {"don't", {"don", "t"}},
        {"snake_case", {"snake", "case"}},
        {"ÜBER\u00A0Straße", {"über", "straße"}},
        {"中文，简体", {"中文", "简体"}},
        {"go😀go", {"go", "go"}},
        {"x\xFFy", {"x", "y"}},  // a broken byte separates words
    };
    for (const auto& c : cases) EXPECT_EQ(split_words(c.input), c.expected) << c.input;
}

TEST(Utf16WithCrLf, EveryLineBreakBecomesCrLf) {
    EXPECT_EQ(utf16_with_crlf("a\nb\r\nc\rd\n\n\xC3\xA9"), u"a\r\nb\r\nc\r\nd\r\n\r\n\u00E9");
    EXPECT_EQ(utf16_with_crlf("\xF0\x9F\x98\x80"), u"\U0001F600");
}

}  // namespace
}  // namespace orlato
