/*
 * Checks the way from a raw command line to the role the process takes on. split_command_line cuts
 * the line into arguments with the program name first; choose_role takes the arguments without
 * that name, plus the name of the executable, and gives a role or an error. The options of a
 * window command have their own parser, whose errors come out through choose_role. Most tests are
 * tables, so a new rule usually means a new row, and the usage text is compared as a whole.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/windows_quoting.h"

#include "base/unicode.h"

namespace orlato {
namespace {

using Args = std::vector<std::string>;

// The arguments after the program name.
Args split_args(std::string_view line) {
    // Even an empty line gives one element, the empty program name, so stepping past the first
    // element is valid.
    Args all = split_command_line(line);
    return Args(all.begin() + 1, all.end());
}

// The p at the start of each line is the program name, which split_args removes. A quote is enough
// to begin an argument, even with nothing in it: p "" gives one empty argument, and so does a
// single quote that is never closed. An open quote runs to the end of the line, so blanks after it
// belong to the argument.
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

// The program name ends at the first blank outside quotes, and its quotes are dropped wherever
// they stand. Leading blanks therefore mean an empty name: two spaces and an a give "" and "a". An
// unquoted path with a space is cut there, and the rest becomes arguments.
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
    // Grows the list one length at a time. The range from start to end holds the texts of the
    // previous length, and end is fixed before anything is added, so new texts wait for the next
    // pass. Five passes give 1 + 5 + 25 + 125 + 625 + 3,125 = 3,906 texts.
    for (std::size_t start = 0, length = 0; length < 5; ++length) {
        std::size_t end = texts.size();
        for (std::size_t i = start; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        start = end;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Pairs each text with its mirror in the list, so the empty text meets one of five
        // characters. A second argument is needed because a badly quoted first one, such as one
        // ending in a backslash, would show by running into its neighbour.
        const Args args = {texts[i], texts[texts.size() - 1 - i]};
        const std::string line = "\"C:\\o.exe\" " + quote_windows_argument(args[0]) + " " + quote_windows_argument(args[1]);
        ASSERT_EQ(split_args(line), args) << line;
    }
}

TEST(SplitCommandLine, Utf16AndUtf8FormsAgreeOnOddText) {
    // Any text at all splits without trouble, and both forms split alike.
    const std::string alphabet = "a\\\" \t\n";
    std::vector<std::string> texts = {""};
    // Built as in the test above, but with six characters and six passes: 55,987 texts. Another
    // character or pass multiplies the work about sixfold.
    for (std::size_t start = 0, length = 0; length < 6; ++length) {
        std::size_t end = texts.size();
        for (std::size_t i = start; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        start = end;
    }
    // Each text is the whole line here, program name included, so the rules for the name and for
    // the arguments are both compared.
    for (const std::string& text : texts) {
        std::vector<std::u16string> wide = split_command_line(utf8_to_utf16(text));
        std::vector<std::string> narrow = split_command_line(std::string_view(text));
        // The sizes must match before the loop below, which uses the index of one list in the
        // other.
        ASSERT_EQ(wide.size(), narrow.size()) << text;
        for (std::size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(utf16_to_utf8(wide[i]), narrow[i]) << text;
    }
    // A lone surrogate is carried through, not a reason to fail.
    std::u16string broken = u"p a";
    // Added as a number because a string literal cannot name a lone surrogate. The results are
    // compared in UTF-16, as half a pair has no valid UTF-8 form.
    broken.push_back(char16_t(0xD800));
    broken += u" \"b";
    std::vector<std::u16string> split = split_command_line(broken);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1], std::u16string(u"a") + char16_t(0xD800));
    // The last argument opens a quote that is never closed and still comes out as a plain b.
    EXPECT_EQ(split[2], u"b");
}

TEST(ChooseRole, PicksTheRoleByTheArguments) {
    // A file name that does not ask for the installer, so the arguments alone decide.
    const std::optional<std::string> normal = "orlato.exe";
    struct Case {
        // Words must match in full and in case, and the number of arguments must be exact: "type"
        // takes one text, so both none and two lead to the usage text. "--quiet" counts only after
        // "--install" or "--uninstall". The window name "general" is another word for "settings",
        // and the role carries the latter.
        Args args;
        ProcessRole expected;
    } const cases[] = {
        {{}, role::Host{StartMode::ShowSettings}},
        {{"--background"}, role::Host{StartMode::Background}},
        {{"--updated"}, role::Host{StartMode::Updated}},
        {{"--install"}, role::Installer{InstallMode::Interactive}},
        {{"--update"}, role::Installer{InstallMode::Update}},
        {{"--uninstall"}, role::Uninstaller{false}},
        {{"--install", "--quiet"}, role::Installer{InstallMode::Quiet}},
        {{"--uninstall", "--quiet"}, role::Uninstaller{true}},
        {{"mic"}, role::Tool{"mic", {}}},
        {{"models"}, role::Tool{"models", {}}},
        {{"check-update"}, role::Tool{"check-update", {}}},
        {{"type", "hello there"}, role::Tool{"type", {"hello there"}}},
        {{"transcribe", "a.wav"}, role::Tool{"transcribe", {"a.wav"}}},
        {{"search", "x"}, role::Tool{"search", {"x"}}},
        {{"install-model", "base.en"}, role::Tool{"install-model", {"base.en"}}},
        {{"add-model", "https://x"}, role::Tool{"add-model", {"https://x"}}},
        {{"encode", "a.wav", "a.mp3"}, role::Tool{"encode", {"a.wav", "a.mp3"}}},
        {{"ui", "general"}, role::WindowProcess{"settings", {}}},
        {{"ui", "update"}, role::WindowProcess{"update", {}}},
        // A known word with the wrong number of arguments, or in another case.
        {{"--install", "x"}, role::Usage{}},
        {{"--quiet"}, role::Usage{}},
        {{"--background", "--quiet"}, role::Usage{}},
        {{"type", "a", "b"}, role::Usage{}},
        {{"type"}, role::Usage{}},
        {{"mic", "x"}, role::Usage{}},
        {{"encode", "a.wav"}, role::Usage{}},
        {{"MIC"}, role::Usage{}},
        {{"--Background"}, role::Usage{}},
        {{"foo"}, role::Usage{}},
        {{""}, role::Usage{}},
    };
    for (const auto& c : cases) {
        Result<ProcessRole> role = choose_role(c.args, normal);
        // Wrong arguments are not an error here: Usage is a role like the others and arrives as a
        // value. Errors are what a bad "ui" command gives.
        ASSERT_TRUE(role.has_value()) << ::testing::PrintToString(c.args);
        EXPECT_EQ(*role, c.expected) << ::testing::PrintToString(c.args);
    }
}

// The name has to begin with "orlatosetup" in any case, and what follows is free, so a version
// number or a missing extension does no harm. A space inside the word or text in front of it makes
// it an ordinary start, as does an unknown name.
TEST(ChooseRole, SetupFileNameStartsTheInstallerOnlyWithoutArguments) {
    struct Case {
        std::optional<std::string> file_name;
        ProcessRole expected;
    } const cases[] = {
        {"OrlatoSetup-0.6.5.exe", role::Installer{InstallMode::Interactive}},
        {"orlatosetup.exe", role::Installer{InstallMode::Interactive}},
        {"ORLATOSETUP", role::Installer{InstallMode::Interactive}},
        {"orlato.exe", role::Host{StartMode::ShowSettings}},
        {"Orlato Setup.exe", role::Host{StartMode::ShowSettings}},
        {"setup-orlatosetup.exe", role::Host{StartMode::ShowSettings}},
        {".orlatosetup", role::Host{StartMode::ShowSettings}},
        {std::nullopt, role::Host{StartMode::ShowSettings}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_role({}, c.file_name).value(), c.expected) << c.file_name.value_or("");
    // An argument outweighs the file name, so a setup file started with "--background" does not
    // install.
    EXPECT_EQ(choose_role({"--background"}, "OrlatoSetup-0.6.5.exe").value(),
              ProcessRole{role::Host{StartMode::Background}});
}

TEST(WindowCommand, ReadsEveryOption) {
    Result<ProcessRole> role =
        choose_role({"ui", "models", "--theme", "contrast", "--scale", "1.5", "--text-scale", "2.25",
                     "--size", "800x600", "--focus", "3", "--hover", "+4", "--scroll", "-120"},
                    std::nullopt);
    ASSERT_TRUE(role.has_value()) << role.error().text;
    // Starts from the defaults and sets only what the command names. The comparison covers the
    // whole role, so an option stored in the wrong field fails as well.
    WindowOptions expected;
    expected.theme = WindowTheme::Contrast;
    // Values such as 1.5 and 2.25 are exact in binary, so comparing doubles for equality works.
    // 2.25 is also accepted as a text scale while 2.26 is refused, which fixes the upper limit
    // between them.
    expected.scale = 1.5;
    expected.text_scale = 2.25;
    expected.size = WindowSize{800, 600};
    expected.focus = 3;
    // Given as "+4": a leading plus is allowed. A minus is accepted for the scroll distance but
    // refused for the focus.
    expected.hover = 4;
    expected.scroll = -120;
    EXPECT_EQ(*role, ProcessRole(role::WindowProcess{"models", expected}));

    // A later value of the same option wins.
    auto twice = parse_window_command({"ui", "about", "--scale", "2", "--scale", "0.5"});
    ASSERT_TRUE(twice.has_value());
    // 0.5 is accepted while 0.49 is refused in the next test, so this value also checks the lower
    // end of the scale.
    EXPECT_EQ(twice->options.scale, 0.5);
}

TEST(WindowCommand, RefusesWithTheUsersText) {
    // The same text answers a missing window name, an unknown one, one in the wrong case, and an
    // option standing where the name should be.
    const std::string which =
        "which window? settings, shortcuts, models, add-model, google, pro, words, cleanup, advanced, about, "
        "welcome, welcome-pro";
    // These options are known by name and refused with a reason of their own, unlike "--bogus",
    // which is reported as unknown.
    const std::string only_real = " is for working on the windows; this build shows only the real ones";
    struct Case {
        // A missing value is noticed before the option's name is looked at: "--bogus" at the end
        // of the line needs a value, and only "--bogus 1" is an unknown argument. Numbers must use
        // up their whole text, so "1,5", "800x" and "1x2x3" are refused, and so is "nan", which no
        // range check by comparison alone would reliably catch. A width or height of 65536 is too
        // large.
        Args args;
        std::string expected;
    } const cases[] = {
        {{"ui"}, which},
        {{"ui", "nope"}, which},
        {{"ui", "Settings"}, which},
        {{"ui", "--theme", "dark"}, which},
        {{"ui", "settings", "--scale"}, "--scale needs a value"},
        {{"ui", "settings", "--theme", "dark", "--size"}, "--size needs a value"},
        {{"ui", "settings", "--bogus"}, "--bogus needs a value"},
        {{"ui", "settings", "--scale", "5"}, "5 is not a value for --scale"},
        {{"ui", "settings", "--scale", "0.49"}, "0.49 is not a value for --scale"},
        {{"ui", "settings", "--scale", "nan"}, "nan is not a value for --scale"},
        {{"ui", "settings", "--scale", "1,5"}, "1,5 is not a value for --scale"},
        {{"ui", "settings", "--scale", ""}, " is not a value for --scale"},
        {{"ui", "settings", "--text-scale", "0.9"}, "0.9 is not a value for --text-scale"},
        {{"ui", "settings", "--text-scale", "2.26"}, "2.26 is not a value for --text-scale"},
        {{"ui", "settings", "--theme", "Dark"}, "Dark is not a value for --theme"},
        {{"ui", "settings", "--size", "800"}, "800 is not a value for --size"},
        {{"ui", "settings", "--size", "800x65536"}, "800x65536 is not a value for --size"},
        {{"ui", "settings", "--size", "800x"}, "800x is not a value for --size"},
        {{"ui", "settings", "--size", "1x2x3"}, "1x2x3 is not a value for --size"},
        {{"ui", "settings", "--focus", "-1"}, "-1 is not a value for --focus"},
        {{"ui", "settings", "--hover", "a"}, "a is not a value for --hover"},
        {{"ui", "settings", "--scroll", "1.5"}, "1.5 is not a value for --scroll"},
        {{"ui", "models", "--mock", "empty"}, "--mock" + only_real},
        {{"ui", "models", "--picture", "a.png"}, "--picture" + only_real},
        {{"ui", "models", "--open", "x"}, "--open" + only_real},
        {{"ui", "models", "--shut", "x"}, "--shut" + only_real},
        {{"ui", "models", "--search", "x"}, "--search" + only_real},
        {{"ui", "models", "--list-scroll", "3"}, "--list-scroll" + only_real},
        {{"ui", "models", "--bogus", "1"}, "unknown argument --bogus"},
        // Options are checked in order; the first bad one is reported.
        {{"ui", "models", "--scale", "9", "--mock", "empty"}, "9 is not a value for --scale"},
    };
    for (const auto& c : cases) {
        Result<ProcessRole> role = choose_role(c.args, std::nullopt);
        // Stops here on an accepted command, because the error is read on the next line.
        ASSERT_FALSE(role.has_value()) << ::testing::PrintToString(c.args);
        EXPECT_EQ(role.error().full_text(), c.expected) << ::testing::PrintToString(c.args);
    }
}

TEST(UsageText, IsTheWholeTable) {
    // The full text is spelled out, so a change of version, wording or column spacing must be made
    // here too. Neighbouring literals join without a break: the line for "ui <window>" is split
    // over two of them and only the second ends it.
    const std::string expected =
        "orlato 0.6.5\n"
        "usage: orlato                             start Orlato, or show the settings of the running copy\n"
        "       orlato --background                start without showing the settings window\n"
        "       orlato --updated                   start and show that an update was installed\n"
        "       orlato --install                   install this copy for the current user\n"
        "       orlato --uninstall                 remove Orlato\n"
        "       orlato type <text>                 type <text> into the focused window\n"
        "       orlato mic                         record 3 seconds and report the input level\n"
        "       orlato transcribe <wav>            recognize a 16 kHz mono WAV and print it\n"
        "       orlato encode <wav> <mp3>          encode a 16 kHz mono WAV as a voice memo\n"
        "       orlato search <text>               print the web search <text> would open\n"
        "       orlato models                      list the speech models and their state\n"
        "       orlato install-model <id>          download and install a local model\n"
        "       orlato add-model <link>            add a Whisper model from Hugging Face or a file\n"
        "       orlato check-update                look for a newer version\n"
        "       orlato ui <window>                 show settings, models, add-model, google, pro, advanced, "
        "about, welcome or update\n"
        "       orlato ui <window> --mock <scene>  the same over canned data, to look at\n"
        "       orlato ui <window> --mock <scene> --picture <png> the same, saved as a picture\n";
    EXPECT_EQ(usage_text(), expected);
}

}  // namespace
}  // namespace orlato
