/*
 * Checks parse_settings by comparing complete Settings values rather than single fields. A table
 * row starts from default_settings(), edits that copy into the expected result and compares it
 * with what its text parses to; GoogleTest runs each row as a test of its own. The plain tests
 * after the table cover the boolean keys, the defaults themselves, unknown entries and broken
 * lines. Since the rows are measured against default_settings(), a changed default would move with
 * them unnoticed, so one test pins the defaults as literals.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "core/settings/settings.h"
#include "settings_test_support.h"

namespace orlato {
namespace {

// What the texts Ctrl+Space and F5 have to parse to. The second member is the Ctrl flag; k_f5
// leaves it out, so F5 read with Ctrl would not compare equal.
constexpr Hotkey k_ctrl_space{32, true};
constexpr Hotkey k_f5{116};

// Each case: the file text and how the result differs from the defaults. The
// whole Settings is compared, so a line that touches a second key fails too.
struct ReadCase {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores and refuses duplicates, so a new row needs a unique name without spaces or
    // hyphens.
    const char* name;
    // A hex escape swallows all hex digits that follow it. That is why some rows split the
    // literal, as in "\xBC" "cher": unsplit, the c would be read as part of the escape.
    const char* text;
    // Edits a copy of the defaults in place. An empty body says that the text has to end at the
    // defaults, whether its value is refused or happens to equal the default.
    std::function<void(Settings&)> expect;
};

// Printed into the test's name, which must read the same on every run.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

// Many rows that keep the previous value use two lines, the first setting something other than the
// default. After languages = it-IT, an empty languages line must leave it-IT; falling back to the
// default en-US would fail. Rows for keys that fall back to a fixed value work the other way
// round: local_dictations = 7 followed by many must give 0, not 7. A row with a single refused
// line cannot tell the previous value from the default.
const ReadCase k_read_cases[] = {
    // Booleans: only the exact words "true" and "false"; anything else keeps
    // the previous value.
    {"bool_false", "autostart = false", [](Settings& s) { s.autostart = false; }},
    {"bool_upper_case_keeps_previous", "autostart = false\nautostart = TRUE", [](Settings& s) { s.autostart = false; }},
    {"bool_other_word_keeps_previous", "ready_sound = yes", [](Settings&) {}},
    {"bool_empty_keeps_previous", "keep_window =", [](Settings&) {}},
    {"bool_true_sets_default_false_key", "api_transcript = true", [](Settings& s) { s.api_transcript = true; }},
    {"first_run_true", "first_run = true", [](Settings& s) { s.first_run = true; }},
    // hotkey: invalid or empty keeps the previous value.
    {"hotkey_parsed", "hotkey = ctrl + space", [](Settings& s) { s.hotkey = k_ctrl_space; }},
    {"hotkey_invalid_keeps_previous", "hotkey = Ctrl+Space\nhotkey = Hyper+F1",
     [](Settings& s) { s.hotkey = k_ctrl_space; }},
    {"hotkey_empty_keeps_previous", "hotkey = Ctrl+Space\nhotkey =", [](Settings& s) { s.hotkey = k_ctrl_space; }},
    // Optional hotkeys: empty is none, invalid keeps the previous value.
    {"optional_hotkey_empty_is_none", "hotkey_enter =", [](Settings& s) { s.hotkey_enter.reset(); }},
    {"optional_hotkey_parsed", "hotkey_memo = F5", [](Settings& s) { s.hotkey_memo = k_f5; }},
    {"optional_hotkey_invalid_keeps_previous", "hotkey_enter = F25", [](Settings&) {}},
    {"optional_hotkey_search", "hotkey_search = Ctrl+Space", [](Settings& s) { s.hotkey_search = k_ctrl_space; }},
    {"optional_hotkey_command", "hotkey_command = F5", [](Settings& s) { s.hotkey_command = k_f5; }},
    // languages
    {"languages_split_and_trimmed", "languages = de-DE ,, fr-CH ,",
     [](Settings& s) { s.languages = {"de-DE", "fr-CH"}; }},
    {"languages_lone_comma_keeps_previous", "languages = ,", [](Settings&) {}},
    {"languages_empty_keeps_previous", "languages = it-IT\nlanguages =", [](Settings& s) { s.languages = {"it-IT"}; }},
    // provider: exact names only; any other value is the local engine, never
    // a provider on the network.
    {"provider_local", "provider = local", [](Settings& s) { s.provider = Provider::Local; }},
    {"provider_orlato_pro", "provider = orlato-pro", [](Settings& s) { s.provider = Provider::OrlatoPro; }},
    {"provider_capital_is_local", "provider = Local", [](Settings& s) { s.provider = Provider::Local; }},
    {"provider_unknown_overrules_previous_with_local", "provider = gemini\nprovider = whisper",
     [](Settings& s) { s.provider = Provider::Local; }},
    {"provider_later_line_wins_over_unknown", "provider = whisper\nprovider = gemini\nmodel = m",
     [](Settings& s) {
         // The unknown word whisper selects the local engine first. The exact word on the next
         // line replaces that choice completely, and the model line is taken as written.
         s.provider = Provider::Gemini;
         s.model = "m";
     }},
    // Texts that keep their value when empty, and those taken as they are.
    {"model_taken", "model = latest_long", [](Settings& s) { s.model = "latest_long"; }},
    {"model_empty_keeps_previous", "model = chirp\nmodel =", [](Settings& s) { s.model = "chirp"; }},
    {"location_empty_keeps_previous", "location = eu\nlocation = ", [](Settings& s) { s.location = "eu"; }},
    {"microphone_empty_taken", "microphone = USB Mic\nmicrophone =", [](Settings&) {}},
    {"memo_dir_taken", "memo_dir = D:\\Memos", [](Settings& s) { s.memo_dir = "D:\\Memos"; }},
    {"text_model_taken", "text_model = qwen", [](Settings& s) { s.text_model = "qwen"; }},
    {"last_local_model_taken", "last_local_model = base.en", [](Settings& s) { s.last_local_model = "base.en"; }},
    {"value_keeps_inner_equals_and_is_trimmed", "microphone =  a = b  \r",
     [](Settings& s) { s.microphone = "a = b"; }},
    // project_id: empty is none.
    {"project_id_taken", "project_id = my-project", [](Settings& s) { s.project_id = "my-project"; }},
    {"project_id_empty_is_none", "project_id = p\nproject_id =", [](Settings&) {}},
    // search_url
    {"search_url_https", "search_url = https://example.org/?q=%s",
     [](Settings& s) { s.search_url = "https://example.org/?q=%s"; }},
    {"search_url_http", "search_url = http://x", [](Settings& s) { s.search_url = "http://x"; }},
    {"search_url_other_scheme", "search_url = ftp://example.org/%s", [](Settings&) {}},
    {"search_url_nothing_after_scheme", "search_url = https://", [](Settings&) {}},
    {"search_url_rest_begins_with_slash", "search_url = https:///search?q=%s", [](Settings&) {}},
    {"search_url_inner_space", "search_url = https://example.org/?q=%s x", [](Settings&) {}},
    {"search_url_quote", "search_url = https://example.org/?q=\"%s\"", [](Settings&) {}},
    {"search_url_angle", "search_url = https://example.org/<%s>", [](Settings&) {}},
    {"search_url_backslash", "search_url = https://example.org\\%s", [](Settings&) {}},
    {"search_url_caret", "search_url = https://example.org/^%s", [](Settings&) {}},
    {"search_url_backtick", "search_url = https://example.org/`%s", [](Settings&) {}},
    {"search_url_non_ascii", "search_url = https://b\xC3\xBC" "cher.de/?q=%s", [](Settings&) {}},
    {"search_url_upper_case_scheme", "search_url = HTTPS://example.org/?q=%s", [](Settings&) {}},
    // stop_after_silence
    {"stop_after_silence_allowed", "stop_after_silence = 5", [](Settings& s) { s.stop_after_silence = 5; }},
    {"stop_after_silence_not_allowed", "stop_after_silence = 10", [](Settings&) {}},
    {"stop_after_silence_negative", "stop_after_silence = -1", [](Settings&) {}},
    {"stop_after_silence_garbage", "stop_after_silence = 1 min", [](Settings&) {}},
    // local_dictations: anything that does not parse is 0.
    {"local_dictations_number", "local_dictations = 4294967295",
     [](Settings& s) { s.local_dictations = 4294967295u; }},
    {"local_dictations_garbage_is_zero", "local_dictations = 7\nlocal_dictations = many", [](Settings&) {}},
    {"local_dictations_overflow_is_zero", "local_dictations = 4294967296", [](Settings&) {}},
    // cleanup: an unknown name is plain, not the previous value.
    {"cleanup_email", "cleanup = email", [](Settings& s) { s.cleanup = Cleanup::Email; }},
    {"cleanup_unknown_is_plain", "cleanup = prompt\ncleanup = Prompt", [](Settings&) {}},
    {"cleanup_enter_clean", "cleanup_enter = clean", [](Settings& s) { s.cleanup_enter = Cleanup::Clean; }},
    // Lines that are not entries.
    {"local_gpu_ignored", "local_gpu = false", [](Settings&) {}},
    {"comment_skipped", "# autostart = false\n  #hotkey_enter =", [](Settings&) {}},
    {"line_without_equals_skipped", "autostart false\n\n   \n", [](Settings&) {}},
    {"key_compared_with_case", "Autostart = false",
     [](Settings& s) { s.unknown = {{"Autostart", "false"}}; }},
    {"later_line_wins", "autostart = false\nautostart = true", [](Settings&) {}},
    {"crlf_line_ends", "autostart = false\r\nlanguages = fr-FR\r\n",
     [](Settings& s) {
         // Only the exact word false counts, so this holds only if the carriage return before the
         // line feed is removed before the value is compared.
         s.autostart = false;
         s.languages = {"fr-FR"};
     }},
    // A carriage return inside a line is a space, as the writer writes it.
    {"carriage_return_inside_a_value", "microphone = USB\rMic\r\n", [](Settings& s) { s.microphone = "USB Mic"; }},
    {"carriage_return_inside_a_key", "clea\rnup = Email", [](Settings& s) { s.unknown = {{"clea nup", "Email"}}; }},
    {"byte_order_mark_before_first_key", "\xEF\xBB\xBF" "autostart = false", [](Settings& s) { s.autostart = false; }},
};

// Holds no set-up or shared state; it gives the rows GetParam() and a suite name. A failing row
// therefore does not stop the others.
class SettingsReadRule : public testing::TestWithParam<ReadCase> {};

// On a mismatch both Settings are printed as settings files through the PrintTo in
// settings_test_support.h, followed by the text that was parsed.
TEST_P(SettingsReadRule, ChangesOnlyTheExpectedKeys) {
    Settings expected = default_settings();
    GetParam().expect(expected);
    EXPECT_EQ(parse_settings(GetParam().text), expected) << GetParam().text;
}

// The function supplies the suffix of each test's name, so one row can be run alone with a filter
// such as Keys/SettingsReadRule.ChangesOnlyTheExpectedKeys/bool_false.
INSTANTIATE_TEST_SUITE_P(Keys, SettingsReadRule, testing::ValuesIn(k_read_cases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Both values are tried for each key because the one that equals the default would pass even if
// the line were ignored. The other proves that the key reaches its own member, and comparing the
// whole Settings catches a key tied to a neighbouring one.
TEST(SettingsRead, EveryBooleanKeyReadsTrueAndFalse) {
    struct BoolKey {
        const char* key;
        // Pointer to member, so that one loop can set a different field of Settings for each row.
        bool Settings::*member;
    };
    // The loop covers just what is listed here, so a new boolean key needs its own row.
    const BoolKey keys[] = {
        {"autostart", &Settings::autostart},         {"ready_sound", &Settings::ready_sound},
        {"stop_sound", &Settings::stop_sound},       {"live_typing", &Settings::live_typing},
        {"keep_window", &Settings::keep_window},     {"graphics_card", &Settings::graphics_card},
        {"api_enabled", &Settings::api_enabled},     {"api_transcript", &Settings::api_transcript},
        {"memo_to_clipboard", &Settings::memo_to_clipboard}, {"check_updates", &Settings::check_updates},
        {"first_run", &Settings::first_run},         {"spoken_formatting", &Settings::spoken_formatting},
    };
    for (const auto& entry : keys) {
        for (bool value : {true, false}) {
            Settings expected = default_settings();
            // The dot binds tighter than .*, so this reads as expected.*(entry.member).
            expected.*entry.member = value;
            // Starting from a std::string makes + join texts instead of working on pointers.
            // Without the parentheses the whole sum would become the condition of the ?: operator.
            std::string line = std::string(entry.key) + " = " + (value ? "true" : "false");
            EXPECT_EQ(parse_settings(line), expected) << line;
        }
    }
}

// Compares with literals, since the other tests take default_settings() as their base and would
// follow an accidental change.
TEST(SettingsRead, DefaultsAreTheDocumentedOnes) {
    Settings s = default_settings();
    // In the messages of settings_problems_test.cpp these two defaults appear as F1 and F2.
    EXPECT_EQ(s.hotkey, Hotkey{112});
    EXPECT_EQ(s.hotkey_enter, Hotkey{113});
    // The optional values count as true when set, so a single one that has a default fails the
    // line, though the message does not say which.
    EXPECT_FALSE(s.hotkey_memo || s.hotkey_search || s.hotkey_command || s.project_id);
    EXPECT_EQ(s.languages, std::vector<std::string>{"en-US"});
    EXPECT_EQ(s.provider, Provider::GoogleCloud);
    EXPECT_EQ(s.stop_after_silence, 30u);
    // A refused search_url leaves the value in force before it, often this default, so the default
    // has to pass the same check.
    EXPECT_TRUE(is_usable_search_url(s.search_url));
    EXPECT_TRUE(s.search_url.starts_with("https://"));
    EXPECT_TRUE(s.search_url.ends_with("/search?q=%s"));
    EXPECT_TRUE(s.autostart && s.ready_sound && s.graphics_card && s.api_enabled && s.memo_to_clipboard &&
                s.check_updates && s.stop_sound && s.live_typing && s.keep_window && s.spoken_formatting);
    EXPECT_FALSE(s.api_transcript || s.first_run);
    EXPECT_EQ(s.local_dictations, 0u);
    // An empty file is valid and equals the defaults: no key is required.
    EXPECT_EQ(parse_settings(""), s);
}

// Repeated unknown keys stay separate entries: zeta appears twice, with alpha between them, so a
// container that sorts or merges keys would lose data here. Spaces around key and value go, the
// one inside "two words" stays, and an entry without a value is kept with an empty text.
TEST(SettingsRead, UnknownEntriesAreKeptInFileOrderTrimmed) {
    Settings s = parse_settings("zeta = 1\nautostart = false\n  alpha  =  two words  \nzeta = 3\nempty =\n");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"zeta", "1"}, {"alpha", "two words"}, {"zeta", "3"}, {"empty", ""}};
    EXPECT_EQ(s.unknown, expected);
    // A known key between unknown ones is still applied and does not show up in the unknown list.
    EXPECT_FALSE(s.autostart);
}

// Whether a line counts as an entry depends on the equals sign. The section heading, the bare
// autostart and the line of control characters have none and vanish, while #= is a comment in
// spite of having one.
TEST(SettingsRead, BrokenLinesGiveTheDefaultsAndKeepWhatLooksLikeEntries) {
    Settings expected = default_settings();
    // An empty key is kept as it stands, so "= no key" and "=" both give entries. The control
    // character at the end of garbage is not trimmed as a space would be.
    expected.unknown = {{"", "no key"}, {"garbage\x01", "x"}, {"", ""}};
    EXPECT_EQ(parse_settings("[section]\n= no key\nautostart\n\x01\x02\ngarbage\x01 = x\n=\n#=\n"), expected);
}

}  // namespace
}  // namespace orlato
