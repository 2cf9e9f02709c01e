#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/path_text.h"
#include "core/settings/settings.h"
#include "platform/files.h"
#include "settings_test_support.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;

// The system's reason for failing to replace this file, in the words of the
// files adapter (whose own tests pin those words down on each system); the
// settings code must hand it on unchanged. Asking leaves everything as it was.
std::string system_reason_for(const fs::path& path) {
    Status replaced = replace_file_contents(path, "probe");
    return replaced ? "(the system allowed it)" : replaced.error().text;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The error text expected for a failed save of that path.
std::string saving_error(const fs::path& path, std::string_view reason) {
    std::string text = "saving ";
    text += path_to_utf8(path);
    text += ": ";
    text += reason;
    return text;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counts the calls, so a test can tell whether the system languages were read.
struct LanguageSource {
    std::vector<std::string> languages;
    int calls = 0;
    FirstStart first_start(std::optional<std::string> instance = std::nullopt) {
        return FirstStart{[this] {
                              ++calls;
                              return languages;
                          },
                          std::move(instance)};
    }
};

class SettingsFile : public testing::Test {
protected:
    test::TempFolder m_folder;
    // A folder name outside ASCII, so that paths must go through UTF-16 correctly on Windows.
    fs::path m_data = m_folder.path() / path_from_utf8("Orlato \xC3\x9C" "ber");
    fs::path m_settings = m_data / "settings.ini";
    LanguageSource m_system{{"de-DE", "de-AT", "fr-CH", "en-US", "it-IT"}};
};

TEST_F(SettingsFile, MissingFileIsAFirstStartWithTheSystemLanguages) {
    Settings expected = default_settings();
    expected.first_run = true;
    expected.languages = {"de-DE", "fr-CH", "en-US"};
    // Both the file and its folder are missing.
    EXPECT_EQ(load_settings_from(m_settings, m_system.first_start()).settings, expected);
    EXPECT_EQ(m_system.calls, 1);
    // A separate copy under another name still reads them.
    EXPECT_EQ(load_settings_from(m_settings, m_system.first_start("work")).settings, expected);
    EXPECT_FALSE(fs::exists(m_data)) << "loading must not create anything";
}

TEST_F(SettingsFile, TestsCopyDoesNotReadTheSystemLanguages) {
    Settings expected = default_settings();
    expected.first_run = true;
    EXPECT_EQ(load_settings_from(m_settings, m_system.first_start("tests")).settings, expected);
    EXPECT_EQ(m_system.calls, 0);
}

TEST_F(SettingsFile, NoSystemLanguageThatQualifiesLeavesEnglish) {
    m_system.languages = {"zh-Hans-CN", "x", "english"};
    Settings loaded = load_settings_from(m_settings, m_system.first_start()).settings;
    EXPECT_EQ(loaded.languages, std::vector<std::string>{"en-US"});
    EXPECT_TRUE(loaded.first_run);
}

TEST_F(SettingsFile, WithoutAPathLoadGivesDefaultsAndSaveFails) {
    EXPECT_EQ(load_settings_from(std::nullopt, m_system.first_start()).settings, default_settings());
    EXPECT_EQ(m_system.calls, 0);
    auto saved = save_settings_to(std::nullopt, default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "APPDATA is not set");
}

TEST_F(SettingsFile, UnreadableFileGivesDefaultsWithoutFirstRun) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"binary", [](const fs::path& p) { write_bytes(p, std::string("\x7F" "ELF\x02\x01\x00\xFF\xFE", 9)); }},
        {"invalid UTF-8 after good lines",
         [](const fs::path& p) { write_bytes(p, "autostart = false\nmicrophone = Mikro\xE9\n"); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        fs::path path = folder.path() / "settings.ini";
        c.make(path);
        EXPECT_EQ(load_settings_from(path, m_system.first_start()).settings, default_settings()) << c.name;
    }
    EXPECT_EQ(m_system.calls, 0);
}

// Reading again while the program runs keeps the settings in force on any
// failure, so a failure is an error rather than the defaults.
TEST_F(SettingsFile, RereadingFailsWhereLoadingWouldFallBack) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string error;  // empty: the file is read
    };
    const fs::path path = m_settings;
    const std::string text = path_to_utf8(path);
    const Case cases[] = {
        {"a written file", [](const fs::path& p) { write_bytes(p, "autostart = false\n"); }, ""},
        {"invalid UTF-8", [](const fs::path& p) { write_bytes(p, "microphone = Mikro\xE9\n"); },
         text + " is not UTF-8 text"},
    };
    fs::create_directories(m_data);
    for (const auto& c : cases) {
        c.make(path);
        auto read = reread_settings_from(path);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().text;
            EXPECT_FALSE(read->settings.autostart) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().text, c.error) << c.name;
        }
    }
    fs::remove(path);
    auto missing = reread_settings_from(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text.rfind("reading " + text + ": ", 0), 0u) << missing.error().text;
}

TEST_F(SettingsFile, SaveCreatesTheFoldersAndLoadsBackTheSame) {
    Settings s = default_settings();
    s.hotkey = Hotkey{32, true};
    s.languages = {"de-DE", "en-GB"};
    s.memo_dir = "C:\\Users\\J\xC3\xBCrgen\\Memos";
    add_word(s.words, "Orlato", "or lotto");
    add_snippet(s.snippets, "address", "Line 1\nLine 2\\3");
    s.unknown = {{"later_version_key", "42"}};
    s.local_dictations = 3;

    ASSERT_TRUE(save_settings_to(m_settings, s));
    EXPECT_EQ(read_bytes(m_settings), format_settings(s));
    EXPECT_FALSE(fs::exists(m_data / "settings.ini.tmp"));
    EXPECT_EQ(load_settings_from(m_settings, m_system.first_start()).settings, s);
    EXPECT_EQ(m_system.calls, 0);

    // A second save replaces the file as a whole.
    s.words.clear();
    ASSERT_TRUE(save_settings_to(m_settings, s));
    EXPECT_EQ(read_bytes(m_settings), format_settings(s));
}

TEST_F(SettingsFile, SaveWhereAParentIsAFileFailsWithTheSystemReason) {
    write_bytes(m_folder.path() / "blocker", "not a folder");
    fs::path path = m_folder.path() / "blocker" / "Orlato" / "settings.ini";
    auto saved = save_settings_to(path, default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, saving_error(path, system_reason_for(path)));
    EXPECT_EQ(read_bytes(m_folder.path() / "blocker"), "not a folder");
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileWhole) {
    fs::create_directories(m_data);
    write_bytes(m_settings, "autostart = false\n");
    // The temporary file cannot be created where a folder of its name stands.
    fs::create_directories(m_data / "settings.ini.tmp" / "keep");

    auto saved = save_settings_to(m_settings, default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, saving_error(m_settings, system_reason_for(m_settings)));
    EXPECT_EQ(read_bytes(m_settings), "autostart = false\n");
    EXPECT_TRUE(fs::exists(m_data / "settings.ini.tmp" / "keep"));
}

TEST_F(SettingsFile, FailedRenameRemovesTheTemporaryFile) {
    // The rename cannot replace a folder, so the failure comes after the
    // temporary file was written.
    fs::create_directories(m_settings / "keep");
    auto saved = save_settings_to(m_settings, default_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, saving_error(m_settings, system_reason_for(m_settings)));
    EXPECT_FALSE(fs::exists(m_data / "settings.ini.tmp"));
    EXPECT_TRUE(fs::exists(m_settings / "keep"));
}

// A crash after the temporary file was written but before the rename leaves
// both files; the old one is what loads, and the next save takes over.
TEST_F(SettingsFile, LeftoverTemporaryFileFromACrashIsHarmless) {
    fs::create_directories(m_data);
    write_bytes(m_settings, "autostart = false\n");
    write_bytes(m_data / "settings.ini.tmp", "autostart = true\nhalf a li");

    Settings loaded = load_settings_from(m_settings, m_system.first_start()).settings;
    EXPECT_FALSE(loaded.autostart);

    loaded.ready_sound = false;
    ASSERT_TRUE(save_settings_to(m_settings, loaded));
    EXPECT_EQ(read_bytes(m_settings), format_settings(loaded));
    EXPECT_FALSE(fs::exists(m_data / "settings.ini.tmp"));
}

}  // namespace
}  // namespace orlato
