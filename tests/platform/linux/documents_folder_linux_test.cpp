// The Documents folder from the XDG user folders file, as file managers find it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/documents_folder.h"

namespace orlato {
namespace {

// The tests hand over an environment of their own, with /home/ann as the home folder and a
// temporary folder for the configuration, so the real user's folders play no part. Nothing is
// created under /home/ann: the expected paths are worked out from the text alone.
class DocumentsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config = std::filesystem::temp_directory_path() /
                   ("orlato-docs-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(m_config);
    }
    void TearDown() override { std::filesystem::remove_all(m_config); }

    std::filesystem::path folder_for(const std::string& user_dirs) {
        // Opening the stream empties the file, so each case replaces the one before, and the file
        // is closed before documents_folder reads it.
        std::ofstream(m_config / "user-dirs.dirs", std::ios::binary) << user_dirs;
        return documents_folder(
            MapEnvironment(std::map<std::string, std::string, std::less<>>{{"HOME", "/home/ann"},
                                                                           {"XDG_CONFIG_HOME", m_config.string()}}));
    }

    std::filesystem::path m_config;
};

TEST_F(DocumentsFolderTest, TheUserFoldersFileNamesTheFolderOrTheHomeFolderHasIt) {
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/home/ann/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/data/papers/\"\n", "/data/papers"},
        // The home folder itself means the user switched the folder off.
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/ann/Documents"},
        // Only quoted absolute or $HOME paths are allowed in the file.
        {"XDG_DOCUMENTS_DIR=relative/docs\n", "/home/ann/Documents"},
        {"XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/ann/Documents"},
        {"", "/home/ann/Documents"},
    };
    // Paths with and without a closing slash compare as different, so "/data/papers/" must really
    // lose its slash to equal "/data/papers".
    for (const auto& c : cases) EXPECT_EQ(folder_for(c.file), std::filesystem::path(c.expected)) << c.file;
}

// With neither variable set there is nothing to build a path from, and an empty path says so.
TEST(DocumentsFolder, NoHomeAndNoFileGivesNoFolder) {
    EXPECT_EQ(documents_folder(MapEnvironment(std::map<std::string, std::string, std::less<>>{})),
              std::filesystem::path());
}

}  // namespace
}  // namespace orlato
