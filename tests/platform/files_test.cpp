/*
 * Runs reading, replacing and folder creation against real files in a fresh folder under the
 * system's temporary directory. The fixture writes and reads bytes with plain streams, so the
 * functions under test are compared with an independent view of the disk and not with each other.
 * Failures are provoked by standing a folder where a file must go, or a file where a folder must
 * go, which needs no change of permissions.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "base/path_text.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;

class Files : public testing::Test {
protected:
    // Two random numbers keep test processes that run at the same time apart, because
    // create_directories accepts a folder that already exists without complaint.
    Files() {
        std::random_device random;
        std::string name = "orlato-files-test-";
        name += std::to_string(random());
        name += '-';
        name += std::to_string(random());
        m_root = fs::temp_directory_path() / name;
        fs::create_directories(m_root);
    }
    ~Files() override {
        // With an error_code a failed clean-up is dropped; an exception leaving the destructor
        // would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    static void write_bytes(const fs::path& path, std::string_view bytes) {
        // Text mode would write \n as \r\n on Windows and change the bytes under test.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string read_bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        // An empty or missing file both give "" here, so a test that expects "" needs another sign
        // that the file exists.
        out << in.rdbuf();
        return out.str();
    }

    fs::path m_root;
};

TEST_F(Files, ReadGivesTheExactBytes) {
    // The length is given because the string holds a zero byte: without it the text would stop
    // after "nul", at 9 of its 16 bytes.
    std::string bytes("line\r\nnul\0byte\xFF\n", 16);
    bytes += std::string(200000, 'x');  // more than one read
    write_bytes(m_root / "f.bin", bytes);
    auto read = read_file_contents(m_root / "f.bin");
    ASSERT_TRUE(read) << read.error().error.text;
    EXPECT_EQ(*read, bytes);

    write_bytes(m_root / "empty", "");
    // The fallback text tells a failed read from a successful read of nothing.
    EXPECT_EQ(read_file_contents(m_root / "empty").value_or("not read"), "");
}

TEST_F(Files, ReadTellsAMissingFileFromOtherFailures) {
    struct Case {
        const char* name;
        fs::path path;
        ReadFailure failure;
    };
    write_bytes(m_root / "plain", "x");
    fs::create_directories(m_root / "folder");
    const Case cases[] = {
        {"missing file", m_root / "missing.ini", ReadFailure::NotFound},
        {"missing folder", m_root / "no folder" / "settings.ini", ReadFailure::NotFound},
        {"a folder", m_root / "folder", ReadFailure::Unreadable},
    };
    for (const auto& c : cases) {
        auto read = read_file_contents(c.path);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().failure, c.failure) << c.name;
        EXPECT_FALSE(read.error().error.text.empty()) << c.name;
        EXPECT_FALSE(read.error().error.text.ends_with(".") || read.error().error.text.ends_with("\n")) << c.name;
    }
}

TEST_F(Files, ReplaceCreatesTheFoldersAndReplacesTheWholeFile) {
    fs::path path = m_root / path_from_utf8("a \xC3\xA9t\xC3\xA9") / "b" / "settings.ini";
    ASSERT_TRUE(replace_file_contents(path, "first and longer\n"));
    EXPECT_EQ(read_bytes(path), "first and longer\n");
    // Seven bytes after seventeen: a tail of the first text would show if the file were
    // overwritten without being shortened.
    ASSERT_TRUE(replace_file_contents(path, std::string("sec\0ond", 7)));
    EXPECT_EQ(read_bytes(path), std::string("sec\0ond", 7));
    ASSERT_TRUE(replace_file_contents(path, ""));
    EXPECT_EQ(read_bytes(path), "");
    // Counting the entries shows that the empty file exists and that no temporary file stayed
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "only settings.ini remains";
}

TEST_F(Files, ReplaceOverwritesAStaleTemporaryFile) {
    fs::path path = m_root / "settings.ini";
    // Longer than the new text, so leftover bytes would show in the result.
    write_bytes(m_root / "settings.ini.tmp", std::string(5000, 'z'));
    ASSERT_TRUE(replace_file_contents(path, "new"));
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_FALSE(fs::exists(m_root / "settings.ini.tmp"));
}

TEST_F(Files, FailedReplaceKeepsTheOldFileAndLeavesNoTemporaryFile) {
    fs::path path = m_root / "settings.ini";
    write_bytes(path, "old");
    // A folder where the temporary file must go makes the first step fail.
    fs::create_directories(m_root / "settings.ini.tmp" / "inside");
    EXPECT_FALSE(replace_file_contents(path, "new"));
    EXPECT_EQ(read_bytes(path), "old");
    fs::remove_all(m_root / "settings.ini.tmp");

    // A folder as the target makes the rename, the last step, fail.
    fs::path folder_target = m_root / "target";
    // The inner folder shows afterwards that the target kept its contents.
    fs::create_directories(folder_target / "inside");
    EXPECT_FALSE(replace_file_contents(folder_target, "new"));
    EXPECT_TRUE(fs::exists(folder_target / "inside"));
    EXPECT_FALSE(fs::exists(m_root / "target.tmp"));
}

TEST_F(Files, CreateFoldersAcceptsExistingOnesAndRefusesAFileInTheWay) {
    EXPECT_TRUE(create_folders(m_root / "x" / "y" / "z"));
    EXPECT_TRUE(fs::is_directory(m_root / "x" / "y" / "z"));
    EXPECT_TRUE(create_folders(m_root / "x" / "y"));
    write_bytes(m_root / "file", "f");
    EXPECT_FALSE(create_folders(m_root / "file"));
    EXPECT_FALSE(create_folders(m_root / "file" / "below"));
}

}  // namespace
}  // namespace orlato
