/*
 * Checks how cut_text shortens a value to a limit in bytes. A value within the limit comes back
 * unchanged; a longer one loses the character that crosses the limit and what follows, then gets
 * an ellipsis and its full length.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace orlato {
namespace {

// "…", the mark of a cut.
const std::string k_ellipsis = "\xE2\x80\xA6";

TEST(CutText, KeepsWholeCharactersAndNamesTheFullLength) {
    struct Case {
        const char* name;
        std::string value;
        std::size_t max_bytes;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";           // 2 bytes
    const std::string euro = "\xE2\x82\xAC";          // 3 bytes
    const std::string emoji = "\xF0\x9F\x8E\xA4";     // 4 bytes
    // The limit counts the kept bytes only, not the mark behind them. In "abc" + e_acute + "z"
    // with a limit of 4, the accented letter takes bytes 4 and 5, so just "abc" stays and the note
    // says 6 bytes.
    const Case cases[] = {
        {"short value untouched", "banana", 200, "banana"},
        {"exactly the limit untouched", std::string(200, 'a'), 200, std::string(200, 'a')},
        {"empty untouched", "", 0, ""},
        {"ascii cut at the limit", std::string(5'000'000, 'x'), 200,
         std::string(200, 'x') + k_ellipsis + " (5000000 bytes)"},
        {"two-byte character across the limit left out", "abc" + e_acute + "z", 4,
         "abc" + k_ellipsis + " (6 bytes)"},
        {"two-byte character ending at the limit kept", "ab" + e_acute + "z", 4,
         "ab" + e_acute + k_ellipsis + " (5 bytes)"},
        {"three-byte character across the limit left out", "a" + euro + euro, 5,
         "a" + euro + k_ellipsis + " (7 bytes)"},
        {"four-byte character across the limit left out", "ab" + emoji, 5, "ab" + k_ellipsis + " (6 bytes)"},
        // Not UTF-8: a run of continuation bytes is cut where the limit is.
        {"continuation bytes without a lead cut as they are", std::string(10, '\x80'), 4,
         std::string(4, '\x80') + k_ellipsis + " (10 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_text(c.value, c.max_bytes), c.expected) << c.name;
}

TEST(CutText, DefaultLimitIsTheQuotedValueLength) {
    // One byte over the limit. The 201 written out below also ties k_quoted_value_bytes to 200.
    const std::string value(k_quoted_value_bytes + 1, 'm');
    EXPECT_EQ(cut_text(value), std::string(k_quoted_value_bytes, 'm') + k_ellipsis + " (201 bytes)");
}

}  // namespace
}  // namespace orlato
