// The values of settings.ini that cannot be read: each is reported with its
// line, the value as written and what is used instead, and none of them can
// make the program choose a provider on the network.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/settings/settings.h"

namespace orlato {
namespace {

// Sets the two fields the cases vary and leaves the others at their defaults. The same value can
// therefore stand for a line with empty fields and for one whose bad fields were each replaced by
// the default.
Action action(std::string name, std::string program) {
    Action a;
    a.name = std::move(name);
    a.program = std::move(program);
    return a;
}

// Gives the full sentences in report order. Comparing the whole list makes an extra problem, a
// missing one or a changed order fail, not just a changed wording.
std::vector<std::string> texts_of(const SettingsReport& report) {
    std::vector<std::string> texts;
    for (const SettingsProblem& problem : report.problems) texts.push_back(problem.text());
    return texts;
}

struct ProblemCase {
    const char* name;
    // A std::string rather than a literal, because some texts are built at run time, one of them
    // with a value of 5,000,000 bytes.
    std::string text;
    // Complete sentences in the order they are reported. An empty list means the text is accepted
    // without complaint.
    std::vector<std::string> problems;
    // How the settings differ from the defaults.
    std::function<void(Settings&)> expect;
};

// The end of each sentence has to name what is really in force, not simply the default. A lone bad
// hotkey reports F1, but after hotkey = Ctrl+Space the bad second line reports Ctrl+Space. The
// expected settings are checked beside the sentences, so message and result cannot drift apart.
TEST(SettingsProblems, EachUnreadableValueIsReportedWithWhatIsUsed) {
    // Shared by the two provider rows, which differ in what follows: one names the engine used
    // instead, the other the later line that sets the provider.
    const std::string provider_list = "a speech provider (google-cloud, gemini, local or orlato-pro)";
    // What is lost depends on the fault. A word that is too long (61 characters, one over the
    // limit), a snippet without a bar or an action without a program loses its whole line. An
    // action with four bad fields is kept and reports four problems, one for each replaced field.
    // In the row without a program the sixth field is empty, and the x in the seventh must not be
    // taken for it.
    const ProblemCase cases[] = {
        {"hotkey", "# Orlato settings\nautostart = true\n\nhotkey = banana\n",
         {"settings.ini line 4: hotkey = banana is not a key combination; F1 is used"}, [](Settings&) {}},
        {"hotkey empty", "hotkey =", {"settings.ini line 1: hotkey is empty instead of a key combination; F1 is used"},
         [](Settings&) {}},
        {"hotkey keeps the earlier line", "hotkey = Ctrl+Space\nhotkey = Hyper+F1",
         {"settings.ini line 2: hotkey = Hyper+F1 is not a key combination; Ctrl+Space is used"},
         [](Settings& s) { s.hotkey = Hotkey{32, true}; }},
        {"optional hotkey with a default", "hotkey_enter = F25",
         {"settings.ini line 1: hotkey_enter = F25 is not a key combination; F2 is used"}, [](Settings&) {}},
        {"optional hotkey without one", "hotkey_memo = banana",
         {"settings.ini line 1: hotkey_memo = banana is not a key combination; no key is used"}, [](Settings&) {}},
        {"boolean default true", "api_enabled = banana",
         {"settings.ini line 1: api_enabled = banana is not true or false; true is used"}, [](Settings&) {}},
        {"boolean default false", "api_transcript = yes",
         {"settings.ini line 1: api_transcript = yes is not true or false; false is used"}, [](Settings&) {}},
        {"boolean in capitals", "autostart = TRUE",
         {"settings.ini line 1: autostart = TRUE is not true or false; true is used"}, [](Settings&) {}},
        {"provider", "provider = nosuchprovider\nproject_id = my-project",
         {"settings.ini line 1: provider = nosuchprovider is not " + provider_list +
          "; local is used, with no model chosen"},
         [](Settings& s) {
             // A refused provider does not stop the reading: project_id on the next line is still
             // taken. No fallbacks are passed here, which is why the sentence says that no model
             // is chosen.
             s.provider = Provider::Local;
             s.project_id = "my-project";
         }},
        {"provider fixed by a later line", "provider = gogle-cloud\nprovider = google-cloud",
         {"settings.ini line 1: provider = gogle-cloud is not " + provider_list + "; line 2 sets the provider"},
         [](Settings&) {}},
        {"stop after silence", "stop_after_silence = 10",
         {"settings.ini line 1: stop_after_silence = 10 is not 1, 5, 15, 30 or 60 minutes; 30 is used"},
         [](Settings&) {}},
        {"local dictations", "local_dictations = many",
         {"settings.ini line 1: local_dictations = many is not a whole number; 0 is used"}, [](Settings&) {}},
        {"cleanup", "cleanup_enter = Prompt",
         {"settings.ini line 1: cleanup_enter = Prompt is not plain, clean, prompt or email; plain is used"},
         [](Settings&) {}},
        {"search address", "search_url = ftp://example.org/%s",
         {"settings.ini line 1: search_url = ftp://example.org/%s is not a web address that begins with https:// "
          "and has no spaces; https://www.google.com/search?q=%s is used"},
         [](Settings&) {}},
        {"languages without a tag", "languages = ,",
         {"settings.ini line 1: languages = , is not a list of language tags such as en-US, de-DE; en-US is used"},
         [](Settings&) {}},
        {"languages with one bad piece", "languages = de-DE, Deutsch!",
         {"settings.ini line 1: languages = de-DE, Deutsch! is not a list of language tags such as en-US, de-DE; "
          "de-DE is used"},
         [](Settings& s) { s.languages = {"de-DE"}; }},
        {"word too long", "word = " + std::string(61, 'w'),
         {"settings.ini line 1: word = " + std::string(61, 'w') +
          " is not a word of 1 to 60 characters with at most 120 characters of how it sounds; the line is skipped"},
         [](Settings&) {}},
        {"snippet without a bar", "snippet = brb be right back",
         {"settings.ini line 1: snippet = brb be right back has no | between the spoken phrase and the text; the "
          "line is skipped"},
         [](Settings&) {}},
        // Empty fields are the short form of the defaults.
        {"action with empty fields", "action = Note |  |  |  |  | notes.exe", {},
         [](Settings& s) { s.actions = {action("Note", "notes.exe")}; }},
        {"action without a program", "action = Note | | type | plain | 30 |  | x",
         {"settings.ini line 1: action = Note | | type | plain | 30 |  | x names no program (the sixth field); the "
          "line is skipped"},
         [](Settings&) {}},
        {"action fields", "action = Note | Hyper+F1 | shout | tidy | 45 | notes.exe",
         {"settings.ini line 1: action = Note | Hyper+F1 | shout | tidy | 45 | notes.exe has a hotkey that is not a "
          "key combination; the action has no hotkey",
          "settings.ini line 1: action = Note | Hyper+F1 | shout | tidy | 45 | notes.exe has an output rule that is not "
          "nothing, type or copy; nothing is used",
          "settings.ini line 1: action = Note | Hyper+F1 | shout | tidy | 45 | notes.exe has a cleanup that is not "
          "plain, clean, prompt or email; plain is used",
          "settings.ini line 1: action = Note | Hyper+F1 | shout | tidy | 45 | notes.exe has a time limit that is not 0, "
          "10, 30, 60 or 300 seconds; 30 seconds is used"},
         [](Settings& s) { s.actions = {action("Note", "notes.exe")}; }},
        // A value of 5 MB is quoted at its first 200 bytes and its length.
        {"overlong value", "hotkey = " + std::string(5'000'000, 'x'),
         {"settings.ini line 1: hotkey = " + std::string(200, 'x') +
          "\xE2\x80\xA6 (5000000 bytes) is not a key combination; F1 is used"},
         [](Settings&) {}},
    };
    // All cases run inside one test, so the checks are EXPECTs labelled with the case name: a
    // failing row is identified and the rest still run.
    for (const ProblemCase& c : cases) {
        const SettingsRead read = read_settings(c.text);
        EXPECT_EQ(texts_of(read.report), c.problems) << c.name;
        // Made anew for each case; otherwise the edits of one row would leak into the next.
        Settings expected = default_settings();
        c.expect(expected);
        EXPECT_EQ(read.settings, expected) << c.name;
    }
}

// Each of the nine lines is valid by itself, so their number is the only ground for refusing one.
// The limit keeps the first eight and drops what comes after, rather than replacing an earlier
// action.
TEST(SettingsProblems, ANinthActionIsReportedAndSkipped) {
    std::string text;
    // Line i holds the action named a followed by i, so the line number and the quoted name in the
    // message must both point to the ninth.
    for (int i = 1; i <= 9; ++i) text += "action = a" + std::to_string(i) + " | | type | plain | 30 | p.exe\n";
    const SettingsRead read = read_settings(text);
    EXPECT_EQ(read.settings.actions.size(), 8u);
    // The neighbouring literals join into one string, so the expected list has a single element.
    EXPECT_EQ(texts_of(read.report), std::vector<std::string>{"settings.ini line 9: action = a9 | | type | plain | "
                                                              "30 | p.exe is one action more than the 8 Orlato keeps; "
                                                              "the line is skipped"});
}

// After an unreadable provider the model is kept if is_local_model accepts it and otherwise
// replaced by local_model. The outcome text has to name the model that ends up in the settings.
TEST(SettingsProblems, AnUnreadableProviderLeadsToTheLocalEngineWithALocalModel) {
    // The replacement sphinx-en is itself one of the names is_local_model accepts, so the engine
    // is not handed a model it does not know.
    const ReadFallbacks fallbacks{
        .local_model = "sphinx-en",
        .is_local_model = [](std::string_view id) { return id == "whisper-base" || id == "sphinx-en"; },
    };
    struct Case {
        const char* name;
        const char* text;
        const char* model;
        // Compared with the outcome member alone, not with the whole sentence that text() gives.
        const char* outcome;
    };
    // The order of the lines must not matter. In the second row chirp_2 is read after the bad
    // provider line and is still replaced, so the model cannot be judged until the rest of the
    // text is known. In the first row Gemini with a capital overrules the valid gemini before it,
    // and gemini-live, which is not a local model, gives way to sphinx-en.
    const Case cases[] = {
        // An online provider's model cannot serve the local engine.
        {"online model replaced", "provider = gemini\nmodel = gemini-live\nprovider = Gemini", "sphinx-en",
         "local is used with the model sphinx-en"},
        {"model line after the provider", "provider = nosuchprovider\nmodel = chirp_2", "sphinx-en",
         "local is used with the model sphinx-en"},
        // The user meant the local engine and named one of its models: kept.
        {"local model kept", "model = whisper-base\nprovider = Local", "whisper-base",
         "local is used with the model whisper-base"},
    };
    for (const Case& c : cases) {
        const SettingsRead read = read_settings(c.text, fallbacks);
        EXPECT_EQ(read.settings.provider, Provider::Local) << c.name;
        EXPECT_EQ(read.settings.model, c.model) << c.name;
        const SettingsProblem* problem = read.report.provider_problem();
        // The checks below read through the pointer, so a null has to end the test here; the
        // remaining rows are then not run.
        ASSERT_NE(problem, nullptr) << c.name;
        EXPECT_EQ(problem->key, "provider") << c.name;
        EXPECT_EQ(problem->outcome, c.outcome) << c.name;
    }
    // Fixed by a later line, the problem stays in the list but no longer
    // decides the provider.
    const SettingsRead fixed = read_settings("provider = Gemini\nprovider = gemini\nmodel = m", fallbacks);
    EXPECT_EQ(fixed.settings.provider, Provider::Gemini);
    // The provider is online again, so m stays although is_local_model would refuse it: the
    // fallback applies just while the unreadable provider decides.
    EXPECT_EQ(fixed.settings.model, "m");
    EXPECT_EQ(fixed.report.provider_problem(), nullptr);
    EXPECT_EQ(fixed.report.problems.size(), 1u);
}

// Writes settings and reads them back, once with the defaults and once with values that strain the
// format. Both the empty problem list and the equality matter: a value could be read back wrongly
// without a complaint, or rightly with one.
TEST(SettingsProblems, WhatTheWriterWritesHasNone) {
    Settings s = default_settings();
    // The writer has to state that there is no hotkey. Were the line simply left out, reading
    // would bring back the default F2.
    s.hotkey_enter.reset();
    s.project_id = "p";
    // A numeric region and a tag of three parts have to pass the check that refuses Deutsch!.
    s.languages = {"de-DE", "es-419", "zh-Hans-CN"};
    s.stop_after_silence = 60;
    s.actions = {action("n", "p"), action("m", "q")};
    // The arguments contain the bar that separates an action's fields and still have to come back
    // whole.
    s.actions[0].arguments = "a | b";
    s.actions[1].hotkey = Hotkey{116};
    s.actions[1].then = ActionThen::Copy;
    // Zero is a permitted limit of its own and must not be mistaken for an empty field, which
    // would give the default of 30 seconds.
    s.actions[1].timeout = 0;
    add_word(s.words, "Orlato", "or lato");
    // An entry takes one line of the file, so the line break inside this text has to be written in
    // a form that the reader turns back.
    add_snippet(s.snippets, "my address", "1 Road\nTown");
    s.local_dictations = 3;
    // The list copies s at this point, so changes to s have to be made above the loop.
    for (const Settings& settings : {default_settings(), s}) {
        const SettingsRead read = read_settings(format_settings(settings));
        EXPECT_EQ(texts_of(read.report), std::vector<std::string>{});
        EXPECT_EQ(read.settings, settings);
    }
}

// The version depends on the text and not on what it means. The extra space at the end is trimmed
// from the value, so both texts give the same settings, yet their versions have to differ.
TEST(SettingsProblems, VersionsFollowTheText) {
    EXPECT_EQ(read_settings("hotkey = banana\n").report.version, read_settings("hotkey = banana\n").report.version);
    EXPECT_NE(read_settings("hotkey = banana\n").report.version, read_settings("hotkey = banana \n").report.version);
}

}  // namespace
}  // namespace orlato
