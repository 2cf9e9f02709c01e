/*
 * Runs the file functions against the real file system: whole-file reads and replacements,
 * streamed reads and writes, renames and deletions. Every test works inside its own fresh
 * temporary folder, so the tests share no files. The fixture's helpers write and read through the
 * standard streams, so a replacement is checked by something other than the reading function it
 * sits beside. Failures are expected as returned values, and several tests also look at what a
 * failed call leaves on disk.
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
    Files() {
        // Two random numbers keep runs at the same time apart. create_directories accepts a folder
        // that already exists, so a clash of names would go unnoticed here.
        std::random_device random;
        std::string name = "orlato-files-test-";
        name += std::to_string(random());
        name += '-';
        name += std::to_string(random());
        m_root = fs::temp_directory_path() / name;
        fs::create_directories(m_root);
    }
    ~Files() override {
        // With an error_code, remove_all reports failure instead of throwing. An exception leaving
        // this destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Binary mode keeps line ends as given on Windows, and the explicit length keeps NUL bytes.
    // The parent folder must already exist.
    static void write_bytes(const fs::path& path, std::string_view bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened gives an empty string, just like an empty file.
    static std::string read_bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path m_root;
};

TEST_F(Files, ReadGivesTheExactBytes) {
    // The length is given because the literal holds a NUL: 6 bytes for the first line, 4 up to and
    // including the NUL, 6 for the rest, 16 in all.
    std::string bytes("line\r\nnul\0byte\xFF\n", 16);
    bytes += std::string(200000, 'x');  // more than one read
    write_bytes(m_root / "f.bin", bytes);
    auto read = read_file_contents(m_root / "f.bin");
    ASSERT_TRUE(read) << read.error().error.text;
    EXPECT_EQ(*read, bytes);

    write_bytes(m_root / "empty", "");
    // The fallback text keeps a failed read from passing as an empty file.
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
        // Windows' own message texts end with a full stop and a line break, so they pass only once
        // trimmed.
        EXPECT_FALSE(read.error().error.text.ends_with(".") || read.error().error.text.ends_with("\n")) << c.name;
    }
}

TEST_F(Files, ReplaceCreatesTheFoldersAndReplacesTheWholeFile) {
    // Both folders are missing at first, and one has a space and UTF-8 letters outside ASCII in
    // its name.
    fs::path path = m_root / path_from_utf8("a \xC3\xA9t\xC3\xA9") / "b" / "settings.ini";
    // The contents shrink from 17 bytes to 7 to none, so a write that did not cut the old file
    // would leave a tail behind.
    ASSERT_TRUE(replace_file_contents(path, "first and longer\n"));
    EXPECT_EQ(read_bytes(path), "first and longer\n");
    ASSERT_TRUE(replace_file_contents(path, std::string("sec\0ond", 7)));
    EXPECT_EQ(read_bytes(path), std::string("sec\0ond", 7));
    ASSERT_TRUE(replace_file_contents(path, ""));
    EXPECT_EQ(read_bytes(path), "");
    // Counting the entries also proves that the file exists, which the empty result of read_bytes
    // cannot.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "only settings.ini remains";
}

TEST_F(Files, ReplaceOverwritesAStaleTemporaryFile) {
    fs::path path = m_root / "settings.ini";
    // The stale file is longer than the new content, so leftover bytes would show in the result.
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
    // The inner folder keeps the obstacle from being empty, so a plain remove could not clear it
    // either.
    EXPECT_FALSE(replace_file_contents(path, "new"));
    EXPECT_EQ(read_bytes(path), "old");
    fs::remove_all(m_root / "settings.ini.tmp");

    // A folder as the target makes the rename, the last step, fail.
    fs::path folder_target = m_root / "target";
    fs::create_directories(folder_target / "inside");
    EXPECT_FALSE(replace_file_contents(folder_target, "new"));
    EXPECT_TRUE(fs::exists(folder_target / "inside"));
    // The content had its temporary file before the rename failed, so the failure path must delete
    // it.
    EXPECT_FALSE(fs::exists(m_root / "target.tmp"));
}

TEST_F(Files, CreateFoldersAcceptsExistingOnesAndRefusesAFileInTheWay) {
    EXPECT_TRUE(create_folders(m_root / "x" / "y" / "z"));
    EXPECT_TRUE(fs::is_directory(m_root / "x" / "y" / "z"));
    // A folder that is already there counts as success.
    EXPECT_TRUE(create_folders(m_root / "x" / "y"));
    write_bytes(m_root / "file", "f");
    EXPECT_FALSE(create_folders(m_root / "file"));
    EXPECT_FALSE(create_folders(m_root / "file" / "below"));
}

// The pieces a download is made of: a file written, appended to, read back,
// sized, renamed over an older one, and a folder tree deleted whole.
TEST_F(Files, StreamedFilesAndTreesBehaveAlikeOnBothSystems) {
    const fs::path part = m_root / "model.bin.part";
    {
        auto writer = open_file_writer(part, WriteStart::Empty);
        ASSERT_TRUE(writer) << writer.error().text;
        ASSERT_TRUE((*writer)->write("first "));
        ASSERT_TRUE((*writer)->finish());
    }
    {
        // The first writer is gone by now, so the append starts from a finished file: 6 bytes plus
        // 6 make 12.
        auto writer = open_file_writer(part, WriteStart::Append);
        ASSERT_TRUE(writer) << writer.error().text;
        ASSERT_TRUE((*writer)->write("second"));
        ASSERT_TRUE((*writer)->finish());
    }
    EXPECT_EQ(regular_file_size(part), 12u);
    EXPECT_EQ(regular_file_size(m_root), std::nullopt);
    EXPECT_EQ(regular_file_size(m_root / "none"), std::nullopt);
    auto reader = open_file_reader(part);
    ASSERT_TRUE(reader) << reader.error().text;
    // A buffer shorter than the file forces several reads. Only the first count bytes are valid
    // after each one, and a count of zero marks the end.
    std::string buffer(5, '\0');
    std::string got;
    for (;;) {
        auto count = (*reader)->read(buffer);
        ASSERT_TRUE(count);
        if (*count == 0) break;
        got.append(buffer, 0, *count);
    }
    EXPECT_EQ(got, "first second");
    // Closes the file before the rename below, since Windows can refuse to rename a file that is
    // open.
    reader->reset();
    EXPECT_FALSE(open_file_reader(m_root / "none"));

    const fs::path model = m_root / "model.bin";
    write_bytes(model, "the old model");
    ASSERT_TRUE(rename_path(part, model));
    EXPECT_EQ(read_bytes(model), "first second");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(rename_path(model, m_root));
    EXPECT_TRUE(remove_file(model));
    EXPECT_TRUE(remove_file(model)) << "a missing file is already gone";

    const fs::path tree = m_root / "engine.unpacking";
    fs::create_directories(tree / "Release" / "deep");
    write_bytes(tree / "Release" / "deep" / "a.dll", "a");
    write_bytes(tree / "read-only.txt", "r");
    // Windows refuses to delete a file marked read-only, so removing the tree has to deal with the
    // mark first.
    fs::permissions(tree / "read-only.txt", fs::perms::owner_read);
    ASSERT_TRUE(remove_folder_tree(tree));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(remove_folder_tree(tree));
}

}  // namespace
}  // namespace orlato
