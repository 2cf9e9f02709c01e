#include "base/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"

namespace orlato {
namespace {

using Args = std::vector<std::string>;

// The arguments after the program name.
Args split_args(std::string_view line) {
    Args all = split_command_line(line);
    return Args(all.begin() + 1, all.end());
}

TEST(SplitCommandLine, FollowsTheRuntimeRulesForQuotesAndBackslashes) {
    struct Case {
        const char* line;
        Args expected;
    } const cases[] = {
        {R"(p)", {}},
        {R"(p   )", {}},
        {R"(p a b)", {"a", "b"}},
        {"p \t a\t\tb  ", {"a", "b"}},
        {R"(p "a b" c)", {"a b", "c"}},
        {R"(p a"b c"d)", {"ab cd"}},
        {R"(p "")", {""}},
        {R"(p "" "")", {"", ""}},
        {R"(p ")", {""}},
        {R"(p "a b)", {"a b"}},
        // Backslashes are literal unless a double quote follows them.
        {R"(p C:\dir\file.txt)", {R"(C:\dir\file.txt)"}},
        {R"(p a\\b)", {R"(a\\b)"}},
        {R"(p a\\\b)", {R"(a\\\b)"}},
        {R"(p "C:\dir\\")", {R"(C:\dir\)"}},
        // 2n backslashes and a quote: n backslashes, the quote toggles.
        {R"(p a\\"b c")", {R"(a\b c)"}},
        {R"(p a\\\\"b")", {R"(a\\b)"}},
        // 2n+1 backslashes and a quote: n backslashes and a literal quote.
        {R"(p a\"b)", {R"(a"b)"}},
        {R"(p a\\\"b)", {R"(a\"b)"}},
        {R"(p "a\"b c")", {R"(a"b c)"}},
        // Two quotes inside quotes: one literal quote, and quoting goes on.
        {R"(p "a""b c")", {R"(a"b c)"}},
        {R"(p """")", {R"(")"}},
        {R"(p """ x)", {R"(" x)"}},
        // Outside quotes "" is an empty stretch of quoting.
        {R"(p a""b)", {"ab"}},
        {"p caf\xC3\xA9 \xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},
        // Line breaks are not separators.
        {"p a\nb", {"a\nb"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_args(c.line), c.expected) << c.line;
}

TEST(SplitCommandLine, ProgramNameHasNoEscapes) {
    struct Case {
        const char* line;
        Args expected;  // program name first
    } const cases[] = {
        {"", {""}},
        {R"(  a)", {"", "a"}},
        {R"(C:\Program Files\o.exe x)", {R"(C:\Program)", R"(Files\o.exe)", "x"}},
        {R"("C:\Program Files\o.exe" x)", {R"(C:\Program Files\o.exe)", "x"}},
        // A backslash before the closing quote does not escape it here.
        {R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
        {R"("C:\a b"c d)", {R"(C:\a bc)", "d"}},
        {R"(o.exe"x y" z)", {"o.exex y", "z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(std::string_view(c.line)), c.expected) << c.line;
}


TEST(SplitCommandLine, GivesBackEveryArgumentQuotedTheStandardWay) {
    // Every text of up to five characters from the alphabet that matters.
    const std::string alphabet = "a\\\" \t";
    std::vector<std::string> texts = {""};
    for (std::size_t start = 0, length = 0; length < 5; ++length) {
        std::size_t end = texts.size();
        for (std::size_t i = start; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        start = end;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Args args = {texts[i], texts[texts.size() - 1 - i]};
        const std::string line = "\"C:\\o.exe\" " + quote_windows_argument(args[0]) + " " + quote_windows_argument(args[1]);
        ASSERT_EQ(split_args(line), args) << line;
    }
}

TEST(SplitCommandLine, Utf16AndUtf8FormsAgreeOnOddText) {
    // Any text at all splits without trouble, and both forms split alike.
    const std::string alphabet = "a\\\" \t\n";
    std::vector<std::string> texts = {""};
    for (std::size_t start = 0, length = 0; length < 6; ++length) {
        std::size_t end = texts.size();
        for (std::size_t i = start; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        start = end;
    }
    for (const std::string& text : texts) {
        std::vector<std::u16string> wide = split_command_line(utf8_to_utf16(text));
        std::vector<std::string> narrow = split_command_line(std::string_view(text));
        ASSERT_EQ(wide.size(), narrow.size()) << text;
        for (std::size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(utf16_to_utf8(wide[i]), narrow[i]) << text;
    }
    // A lone surrogate is carried through, not a reason to fail.
    std::u16string broken = u"p a";
    broken.push_back(char16_t(0xD800));
    broken += u" \"b";
    std::vector<std::u16string> split = split_command_line(broken);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1], std::u16string(u"a") + char16_t(0xD800));
    EXPECT_EQ(split[2], u"b");
}

TEST(QuoteWindowsArgument, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string_view argument;
        std::string_view quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

}  // namespace
}  // namespace orlato
