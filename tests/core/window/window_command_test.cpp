/*
 * Checks the text form in which window commands travel, one JSON value on one line. command_text
 * writes a command and read_window_command reads it back, giving either the command or an error
 * with a reason. The tests cover the round trip, the numbers and names of the words, the exact
 * text of each form, and the wording of refusals.
 */
#include "core/window/window_command.h"

#include <gtest/gtest.h>

#include "support/window_samples.h"

namespace orlato::window {
namespace {

// Samples of all commands go through both directions, so a word known to the writer but not to the
// reader fails here.
TEST(WindowCommandWire, EveryWordComesBackFromItsLine) {
    const std::vector<WindowCommand> commands = test::every_window_command();
    // 29 plain commands, 36 setting changes, 12 Google steps.
    ASSERT_EQ(commands.size(), 29u + 36u + 12u);
    for (const WindowCommand& command : commands) {
        const std::string line = command_text(command);
        // A raw line break would split one command into two lines, so breaks inside a text must
        // come out escaped.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const Result<WindowCommand> back = read_window_command(line);
        // The value is read on the next line, so a refusal has to stop the test, with the reader's
        // reason in the message.
        ASSERT_TRUE(back.has_value()) << line << ": " << back.error().text;
        EXPECT_EQ(*back, command) << line;
    }
}

// The numbers are positions in the word tables, so a word inserted in the middle shifts those
// after it. Closed at 30 fits 31 words: the 29 plain ones plus Set and Google.
TEST(WindowCommandWire, NumbersFollowTheOrderOfTheWords) {
    EXPECT_EQ(static_cast<int>(CommandWord::Ready), 0);
    EXPECT_EQ(static_cast<int>(CommandWord::AddModel), 10);
    EXPECT_EQ(static_cast<int>(CommandWord::Closed), 30);
    EXPECT_EQ(command_words()[22].name, "test-action");
    EXPECT_EQ(setting_words()[14].name, "stop-after-silence");
    EXPECT_EQ(google_words()[11].name, "close");
}

TEST(WindowCommandWire, WritesTheWireFormsExactly) {
    struct Case {
        WindowCommand command;
        std::string_view line;
    };
    // A word without a value is a bare string, and one with a value is an object with the word as
    // its only key. Settings and Google steps nest the same form under "set" and "google", and
    // pairs become arrays. An empty text is still a value and is written as "", not left out.
    const Case cases[] = {
        {{CommandWord::Ready, Value{}}, R"("ready")"},
        {{CommandWord::Closed, Value{}}, R"("closed")"},
        {{CommandWord::CapturingHotkey, Value{false}}, R"({"capturing-hotkey":false})"},
        {{CommandWord::UseTextModel, Value{std::string()}}, R"({"use-text-model":""})"},
        {{CommandWord::AddModel, Value{std::uint32_t{2}}}, R"({"add-model":2})"},
        {{CommandWord::Set, SettingChange{SettingWord::Cleanup, std::uint32_t{3}}}, R"({"set":{"cleanup":3}})"},
        {{CommandWord::Set, SettingChange{SettingWord::AddAction, {}}}, R"({"set":"add-action"})"},
        {{CommandWord::Set, SettingChange{SettingWord::AddWord, TextPair{"Kubernetes", "cooper netties"}}},
         R"({"set":{"add-word":["Kubernetes","cooper netties"]}})"},
        {{CommandWord::Set, SettingChange{SettingWord::ActionThen, IndexedNumber{0, 2}}},
         R"({"set":{"action-then":[0,2]}})"},
        {{CommandWord::Set, SettingChange{SettingWord::ActionName, IndexedText{1, "Notes"}}},
         R"({"set":{"action-name":[1,"Notes"]}})"},
        {{CommandWord::Google, GoogleStep{GoogleWord::Open, std::uint32_t{1}}}, R"({"google":{"open":1}})"},
        {{CommandWord::Google, GoogleStep{GoogleWord::UseSignIn, {}}}, R"({"google":"use-sign-in"})"},
        // Control characters are escaped, other text goes as UTF-8.
        {{CommandWord::FindModel, Value{std::string("a\"b\\c\n\x01 \xC3\xA9")}},
         "{\"find-model\":\"a\\\"b\\\\c\\n\\u0001 \xC3\xA9\"}"},
    };
    // Each row is checked both ways, so the writer and the reader cannot drift apart together
    // unnoticed.
    for (const Case& c : cases) {
        EXPECT_EQ(command_text(c.command), c.line);
        EXPECT_EQ(read_window_command(c.line), c.command) << c.line;
    }
}

TEST(WindowCommandWire, ReplacesBytesThatAreNotUtf8InsteadOfWritingABrokenLine) {
    // The byte FF never occurs in UTF-8. It is written as U+FFFD, the bytes EF BF BD, so the line
    // stays readable although the original byte is lost.
    const std::string line = command_text({CommandWord::OpenLink, Value{std::string("https://x/\xFF")}});
    EXPECT_EQ(line, "{\"open-link\":\"https://x/\xEF\xBF\xBD\"}");
    EXPECT_TRUE(read_window_command(line).has_value());
}

TEST(WindowCommandWire, RefusesLinesThatAreNotCommandsWithAPlainReason) {
    // The line is an owning string because one row is put together at run time; a view of that
    // temporary would dangle. The reasons are literals and can stay views.
    struct Case {
        std::string line;
        std::string_view reason;
    };
    // Reasons name the word, with "set" or "google" in front when the fault lies inside. Numbers
    // and arrays are quoted as they came, but texts and booleans only by kind. Whole numbers must
    // fit 32 unsigned bits, so 4294967296, one past the largest, is refused like -1 and 1.5. Some
    // words have a narrower range: cleanup ends at 3 and the second number of action-then at 2.
    const Case cases[] = {
        {"", "not JSON: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
             "literal"},
        {"ready", "not JSON: syntax error while parsing value - invalid literal"},
        {R"({"use-model":"whis)", "not JSON: syntax error while parsing value - invalid string: missing closing "
                                  "quote"},
        {R"("jump")", "unknown window command \"jump\""},
        {R"({"set":{"volume":3}})", "\"set\": unknown setting \"volume\""},
        {R"({"google":"dance"})", "\"google\": unknown Google step \"dance\""},
        {"42", "a window command is a number, not a word or an object with one key"},
        {R"({"ready":null,"closed":null})", "a window command has 2 keys; it has one, the word"},
        {R"({})", "a window command has 0 keys; it has one, the word"},
        {R"({"set":{"cleanup":1,"autostart":true}})", "\"set\": setting has 2 keys; it has one, the word"},
        {R"("set")", "\"set\" needs a value"},
        {R"("use-model")", "\"use-model\" needs a text"},
        {R"({"ready":true})", "\"ready\" is written as a word alone"},
        {R"({"set":{"add-action":true}})", "\"set\": \"add-action\" is written as a word alone"},
        {R"({"capturing-hotkey":1})", "\"capturing-hotkey\" needs true or false, not 1"},
        {R"({"use-model":7})", "\"use-model\" needs a text, not 7"},
        {R"({"add-model":-1})", "\"add-model\" needs a whole number, not -1"},
        {R"({"add-model":1.5})", "\"add-model\" needs a whole number, not 1.5"},
        {R"({"test-action":true})", "\"test-action\" needs a whole number, not a boolean"},
        {R"({"add-model":4294967296})", "\"add-model\" needs a whole number, not 4294967296"},
        {R"({"set":{"cleanup":4}})", "\"set\": \"cleanup\" needs a whole number from 0 to 3, not 4"},
        {R"({"set":{"autostart":"yes"}})", "\"set\": \"autostart\" needs true or false, not a text"},
        {R"({"set":{"add-word":["only one"]}})", "\"set\": \"add-word\" needs an array of two texts, not [\"only one\"]"},
        {R"({"set":{"add-word":["a","b","c"]}})", "\"set\": \"add-word\" needs an array of two texts, not [\"a\",\"b\",\"c\"]"},
        {R"({"set":{"action-name":["0","x"]}})",
         "\"set\": \"action-name\" needs an array of an index and a text, not [\"0\",\"x\"]"},
        {R"({"set":{"action-then":[0,3]}})",
         "\"set\": \"action-then\" needs an array of an index and a whole number from 0 to 2, not [0,3]"},
        {R"({"set":{"action-timeout":[-2,30]}})",
         "\"set\": \"action-timeout\" needs an array of an index and a whole number, not [-2,30]"},
        {R"({"google":{"open":2}})", "\"google\": \"open\" needs a whole number from 0 to 1, not 2"},
        {R"({"google":{"step":4}})", "\"google\": \"step\" needs a whole number from 0 to 3, not 4"},
        {R"({"google":{"key":null}})", "\"google\": \"key\" needs a text, not null"},
        {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
        {"\"caf\xC3\"", "not JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
    };
    for (const Case& c : cases) {
        const Result<WindowCommand> command = read_window_command(c.line);
        // The error may only be read when there is no command, so a line accepted by mistake ends
        // the test here.
        ASSERT_FALSE(command.has_value()) << c.line;
        EXPECT_EQ(command.error().text, c.reason) << c.line;
    }
}

}  // namespace
}  // namespace orlato::window
