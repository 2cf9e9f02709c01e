#include "base/windows_quoting.h"
#include "core/search/action_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"

namespace orlato {
namespace {

using Args = std::vector<std::string>;

TEST(ActionArguments, SplitsByWindowsRules) {
    struct Case {
        std::string_view arguments;
        Args expected;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a  b\tc ", {"a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x \"\"", {"", "x", ""}},
        {"C:\\dir\\file.txt", {"C:\\dir\\file.txt"}},
        {"\"C:\\my dir\\\\\" next", {"C:\\my dir\\", "next"}},
        {"a\\\\\\\"b", {"a\\\"b"}},     // 3 backslashes: one, then a literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},   // 2 backslashes: one, and the quote opens
        {"\"a\"\"b\"", {"ab"}},         // a quote always toggles
        {"\"unclosed arg", {"unclosed arg"}},
        // The template offered for a new action.
        {"-NoProfile -Command \"Add-Content -Path $HOME\\Notes.txt -Value $env:ORLATO_TEXT -Encoding utf8\"",
         {"-NoProfile", "-Command", "Add-Content -Path $HOME\\Notes.txt -Value $env:ORLATO_TEXT -Encoding utf8"}},
    };
    for (const Case& c : cases) {
        const Result<Args> got = parse_action_arguments(c.arguments, "unused");
        ASSERT_TRUE(got) << c.arguments;
        EXPECT_EQ(*got, c.expected) << c.arguments;
    }
}

TEST(ActionArguments, PutsTheTextInPlaceOfEveryLonePlaceholder) {
    const std::string text = "say \"hi\" to C:\\x\\ {text}";
    const Result<Args> got = parse_action_arguments("--in {text} \"{text}\" -v", text);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Args{"--in", text, text, "-v"}));
}

TEST(ActionArguments, PlaceholderJoinedToOtherTextFails) {
    struct Case {
        std::string_view arguments;
        std::string_view message;
    };
    const Case cases[] = {
        {"--value={text}", "Put {text} apart from other text, as an argument of its own. --value={text} is not."},
        {"ok {text} \"say {text}\"", "Put {text} apart from other text, as an argument of its own. say {text} is not."},
        {"{text}{text}", "Put {text} apart from other text, as an argument of its own. {text}{text} is not."},
    };
    for (const Case& c : cases) {
        const Result<Args> got = parse_action_arguments(c.arguments, "words");
        ASSERT_FALSE(got) << c.arguments;
        EXPECT_EQ(got.error().text, c.message);
        EXPECT_EQ(got.error().full_text(), c.message);
    }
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

// A quoted list comes back unchanged both through the program-side splitter
// and through the action-argument splitter.
TEST(QuoteWindowsArgument, RoundTripsThroughBothSplitters) {
    const Args lists[] = {
        {"plain", "two words", "tab\there"},
        {"", "x", ""},
        {"say \"hi\"", "\"", "\"\"", "a\"\"b"},
        {"C:\\dir\\", "C:\\my dir\\", "\\\\", "\\\\ \\\\", "\\"},
        {"a\\\"b", "a\\\\\"b c", "end\\\"", "\\\"\\\""},
        {"line\nbreak", "caf\u00e9 \u65e5\u672c"},
    };
    for (const Args& list : lists) {
        std::string line;
        for (const std::string& argument : list) {
            if (!line.empty()) line += ' ';
            line += quote_windows_argument(argument);
        }
        std::vector<std::string> from_runtime = split_command_line("prog.exe " + line);
        ASSERT_FALSE(from_runtime.empty());
        from_runtime.erase(from_runtime.begin());
        EXPECT_EQ(from_runtime, list) << line;

        const Result<Args> from_action = parse_action_arguments(line, "-");
        ASSERT_TRUE(from_action) << line;
        EXPECT_EQ(*from_action, list) << line;
    }
}

}  // namespace
}  // namespace orlato
