/*
 * Checks two helpers of the rewrite engine: the names given to the kinds of rewrite, and the test
 * for a request that is too long. The limits are tried through a table of texts and instructions
 * at and just beyond them.
 */
#include "core/rewrite/rewrite_engine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orlato {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(RewriteKindName, NamesAreWhatTheServiceIsSent) {
    EXPECT_EQ(rewrite_kind_name(RewriteKind::Clean), "clean");
    EXPECT_EQ(rewrite_kind_name(RewriteKind::Prompt), "prompt");
    EXPECT_EQ(rewrite_kind_name(RewriteKind::Email), "email");
    EXPECT_EQ(rewrite_kind_name(RewriteKind::Command), "command");
}

// The expected answer for one text and instruction; the name is what a failure prints.
struct LimitCase {
    const char* name;
    std::string text;
    std::string instruction;
    bool too_long;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of LimitCase. It
// keeps texts of thousands of characters out of the output.
void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

class TooLongTest : public testing::TestWithParam<LimitCase> {};

TEST_P(TooLongTest, CountsCharactersAgainstTheLimits) {
    const LimitCase& c = GetParam();
    EXPECT_EQ(too_long(RewriteRequest{RewriteKind::Command, c.text, c.instruction, {}}), c.too_long);
}

// Each limit is inclusive: 24000 characters of text and 2000 of instruction pass, one more of
// either does not. The two are judged separately, so "hi" with 2001 characters of instruction is
// too long.
INSTANTIATE_TEST_SUITE_P(
    Table, TooLongTest,
    testing::Values(LimitCase{"text_at_the_limit", repeat("a", 24000), "", false},
                    LimitCase{"text_one_beyond", repeat("a", 24001), "", true},
                    // Characters, not bytes: 72,000 and 96,000 bytes.
                    LimitCase{"three_byte_text_at_the_limit", repeat("語", 24000), "", false},
                    LimitCase{"four_byte_text_at_the_limit", repeat("😀", 24000), "", false},
                    LimitCase{"four_byte_text_one_beyond", repeat("😀", 24001), "", true},
                    LimitCase{"instruction_at_the_limit", "hi", repeat("é", 2000), false},
                    LimitCase{"instruction_one_beyond_with_a_short_text", "hi", repeat("a", 2001), true},
                    LimitCase{"empty", "", "", false}));

}  // namespace
}  // namespace orlato
