/*
 * Pins down the text that format_settings writes and checks that parse_settings reads it back to
 * the same Settings. Two tests compare the complete output, one near the defaults and one with the
 * values changed, so a new key, a renamed one or a different order shows up at once. The others
 * cover what a plain round trip could miss: snippet escapes, unknown keys, a key that is read but
 * not written back, and line breaks inside values.
 */
#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "settings_test_support.h"

namespace orlato {
namespace {

// Keys absent from the input take their defaults, and saving then writes them out, so a file with
// one line grows to the full list. An unset hotkey or empty text still gets its line with nothing
// after the equals sign. Empty lists, first_run and local_dictations get no line here.
TEST(SettingsWrite, FileWithOnlyAHotkeyIsWrittenWithEveryKeyInOrder) {
    Settings s = parse_settings("hotkey = Ctrl+Space\n");
    Settings expected = default_settings();
    expected.hotkey = Hotkey{32, true};
    EXPECT_EQ(s, expected);
    EXPECT_EQ(format_settings(s),
              "# Orlato settings. Edit here or from the tray icon's Settings window.\n"
              "hotkey = Ctrl+Space\n"
              "hotkey_enter = F2\n"
              "hotkey_memo = \n"
              "languages = en-US\n"
              "autostart = true\n"
              "ready_sound = true\n"
              "provider = google-cloud\n"
              "model = \n"
              "project_id = \n"
              "location = \n"
              "graphics_card = true\n"
              "api_enabled = true\n"
              "memo_dir = \n"
              "memo_to_clipboard = true\n"
              "check_updates = true\n"
              "hotkey_search = \n"
              "search_url = https://www.google.com/search?q=%s\n"
              "microphone = \n"
              "last_local_model = \n"
              "stop_sound = true\n"
              "stop_after_silence = 30\n"
              "live_typing = true\n"
              "hotkey_command = \n"
              "cleanup = plain\n"
              "cleanup_enter = plain\n"
              "text_model = \n"
              "api_transcript = false\n"
              "keep_window = true\n"
              "spoken_formatting = true\n");
}

// Every key away from its default, every list filled, and the tail lines present.
Settings everything_changed() {
    // The Hotkey values run key code, Ctrl, Alt, Shift, Win, so {77, false, false, true, true} is
    // written as Shift+Win+M. Code 186 has no name in the format and appears as VK186. When a
    // setting is added, give it a value other than its default here; otherwise the round trip
    // would pass even if the key were not read.
    Settings s;
    s.hotkey = Hotkey{32, true, true};
    // An unset hotkey must be written as an empty value. If its line were left out, reading would
    // bring back the default F2.
    s.hotkey_enter.reset();
    s.hotkey_memo = Hotkey{77, false, false, true, true};
    s.languages = {"de-DE", "fr-CH"};
    s.autostart = false;
    s.ready_sound = false;
    s.provider = Provider::OrlatoPro;
    s.model = "chirp_2";
    s.project_id = "my-project";
    s.location = "europe-west4";
    s.graphics_card = false;
    s.api_enabled = false;
    s.memo_dir = "D:\\Memos";
    s.memo_to_clipboard = false;
    s.check_updates = false;
    s.hotkey_search = Hotkey{186, false, false, false, true};
    s.search_url = "https://example.org/find?q=%s";
    s.microphone = "Mikrofon (USB) \xE2\x80\x93 2";
    s.last_local_model = "base.en";
    s.stop_sound = false;
    s.stop_after_silence = 60;
    s.live_typing = false;
    s.hotkey_command = Hotkey{116};
    s.cleanup = Cleanup::Email;
    s.cleanup_enter = Cleanup::Prompt;
    s.text_model = "qwen";
    s.api_transcript = true;
    s.keep_window = false;
    s.spoken_formatting = false;
    // The second word has no sounds_like text, so its line ends after the word, without a bar.
    s.words = {{"Orlato", "or lotto, orleto"}, {"K\xC3\xB6ln", ""}};
    s.snippets = {{"my address", "Main Street 1\nC:\\Users\\me"}};
    // The fields stand in the order of the file line. The arguments come last because they may
    // contain a bar themselves: "a | b" survives since reading stops splitting once the program is
    // found.
    s.actions = {{"Notes", Hotkey{78, true, true}, ActionThen::Copy, Cleanup::Clean, 0, "powershell.exe",
                  "-Command \"a | b\""},
                 {"Run", std::nullopt, ActionThen::Nothing, Cleanup::Plain, 300, "run.exe", ""}};
    s.first_run = true;
    s.local_dictations = 12;
    // The same unknown key twice, once with an empty value, shows that both lines are kept in
    // order rather than merged.
    s.unknown = {{"future_key", "some value"}, {"future_key", ""}};
    return s;
}

TEST(SettingsWrite, EveryValueIsWrittenAndReadBackUnchanged) {
    const Settings s = everything_changed();
    const std::string text = format_settings(s);
    EXPECT_EQ(text,
              "# Orlato settings. Edit here or from the tray icon's Settings window.\n"
              "hotkey = Ctrl+Alt+Space\n"
              "hotkey_enter = \n"
              "hotkey_memo = Shift+Win+M\n"
              "languages = de-DE, fr-CH\n"
              "autostart = false\n"
              "ready_sound = false\n"
              "provider = orlato-pro\n"
              "model = chirp_2\n"
              "project_id = my-project\n"
              "location = europe-west4\n"
              "graphics_card = false\n"
              "api_enabled = false\n"
              "memo_dir = D:\\Memos\n"
              "memo_to_clipboard = false\n"
              "check_updates = false\n"
              "hotkey_search = Win+VK186\n"
              "search_url = https://example.org/find?q=%s\n"
              "microphone = Mikrofon (USB) \xE2\x80\x93 2\n"
              "last_local_model = base.en\n"
              "stop_sound = false\n"
              "stop_after_silence = 60\n"
              "live_typing = false\n"
              "hotkey_command = F5\n"
              "cleanup = email\n"
              "cleanup_enter = prompt\n"
              "text_model = qwen\n"
              "api_transcript = true\n"
              "keep_window = false\n"
              "spoken_formatting = false\n"
              "word = Orlato | or lotto, orleto\n"
              "word = K\xC3\xB6ln\n"
              "snippet = my address | Main Street 1\\nC:\\\\Users\\\\me\n"
              "action = Notes | Ctrl+Alt+N | copy | clean | 0 | powershell.exe | -Command \"a | b\"\n"
              "action = Run |  | nothing | plain | 300 | run.exe | \n"
              "first_run = true\n"
              "local_dictations = 12\n"
              "future_key = some value\n"
              "future_key = \n");
    // Comparing whole Settings objects also catches a value that is written correctly but read
    // into the wrong field.
    EXPECT_EQ(parse_settings(text), s);
}

TEST(SettingsWrite, SnippetWithEscapedLineFeedReadsAsTwoLinesAndWritesBackTheSame) {
    // The C++ literal holds a backslash and the letter n, not a line feed, just as the file does.
    // Parsing turns the pair into a real line feed.
    const std::string line = "snippet = address | Main Street 1\\n12345 Berlin";
    Settings s = parse_settings(line);
    ASSERT_EQ(s.snippets.size(), 1u);
    EXPECT_EQ(s.snippets[0], (Snippet{"address", "Main Street 1\n12345 Berlin"}));
    std::string text = format_settings(s);
    // The line feeds on both sides make sure that the match is a complete line and not part of a
    // longer one.
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << text;
}

TEST(SettingsWrite, SnippetEscapesReadAsDocumented) {
    struct Case {
        const char* value;  // after "snippet = t | "
        const char* text;
    };
    const Case cases[] = {
        {"a\\\\nb", "a\\nb"},   // a doubled backslash is one backslash, then a plain n
        {"a\\xb", "axb"},       // a backslash before another character stands for it
        {"end\\", "end\\"},     // a backslash at the very end stays
        {"a\\\\", "a\\"},
        {"  padded\\n  ", "padded"},  // trimmed before unescaping, then trimmed as a snippet
    };
    for (const auto& c : cases) {
        Settings s = parse_settings(std::string("snippet = t | ") + c.value);
        ASSERT_EQ(s.snippets.size(), 1u) << c.value;
        EXPECT_EQ(s.snippets[0].text, c.text) << c.value;
        // Saving may spell a value differently from the input, so the parsed snippets are compared
        // and not the text. A single backslash at the end, for example, is written doubled and
        // still reads back as one.
        EXPECT_EQ(parse_settings(format_settings(s)).snippets, s.snippets) << c.value;
    }
}

TEST(SettingsWrite, UnknownKeySurvivesALoadAndSaveAtTheEnd) {
    Settings s = parse_settings("newer_feature = on | off\nautostart = false\n");
    std::string text = format_settings(s);
    // The known key moves to its fixed place while the unknown one goes after the last regular
    // key. Its value is kept whole, bar included.
    EXPECT_TRUE(text.ends_with("spoken_formatting = true\nnewer_feature = on | off\n")) << text;
}

TEST(SettingsWrite, LocalGpuIsNotWrittenBack) {
    // The key must not be treated as unknown, or it would be carried along to the end of the file.
    // With the value true, the rest of the output equals the defaults.
    std::string text = format_settings(parse_settings("local_gpu = true\n"));
    EXPECT_EQ(text.find("local_gpu"), std::string::npos);
    EXPECT_EQ(text, format_settings(default_settings()));
}

// A line break in a value would end the line early, and what follows would be
// read as a line of its own that can set any key.
TEST(SettingsWrite, LineBreaksInValuesCannotStartANewLine) {
    // Each break character becomes one space, so "\r\n" in the model gives two. The name of an
    // unknown key needs the same treatment as the values: without it, "key\nautostart" would
    // produce a line that sets autostart.
    Settings s = default_settings();
    s.microphone = "Mic\nfirst_run = true";
    s.model = "a\r\nb";
    s.unknown = {{"key\nautostart", "x\ny"}};
    s.actions = {{"n", std::nullopt, ActionThen::Nothing, Cleanup::Plain, 30, "p.exe", "one\ntwo"}};
    Settings read = parse_settings(format_settings(s));
    EXPECT_EQ(read.microphone, "Mic first_run = true");
    EXPECT_EQ(read.model, "a  b");
    // Both flags keep their defaults, which shows that neither injected text was read as a
    // setting.
    EXPECT_FALSE(read.first_run);
    EXPECT_TRUE(read.autostart);
    EXPECT_EQ(read.unknown, (std::vector<std::pair<std::string, std::string>>{{"key autostart", "x y"}}));
    ASSERT_EQ(read.actions.size(), 1u);
    EXPECT_EQ(read.actions[0].arguments, "one two");
}

}  // namespace
}  // namespace orlato
