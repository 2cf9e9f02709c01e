/*
 * Checks how a memo's file name and folder are chosen. The name is built from a local time, and a
 * number is added while the caller's exists callback reports the name as taken; here a set of
 * names stands in for the disk, so no files are touched.
 */
#include "core/audio/memo_files.h"

#include <gtest/gtest.h>

#include <set>

#include "base/path_text.h"

namespace orlato {
namespace {

struct NameCase {
    const char* name;
    std::set<std::string> taken;
    std::string expected;
};

TEST(MemoFilePathTest, TakesTheFirstFreeNameOfTheSecond) {
    const LocalTime time{2026, 3, 7, 10, 5, 3};
    const std::string stem = "Voice memo 2026-03-07 10.05.03";
    const NameCase cases[] = {
        {"free", {}, stem + ".mp3"},
        {"same second", {stem + ".mp3"}, stem + " (2).mp3"},
        {"two taken", {stem + ".mp3", stem + " (2).mp3"}, stem + " (3).mp3"},
        // A gap is filled: the first free number wins.
        {"gap", {stem + ".mp3", stem + " (3).mp3"}, stem + " (2).mp3"},
    };
    const std::filesystem::path folder = path_from_utf8("memos");
    for (const NameCase& c : cases) {
        auto exists = [&](const std::filesystem::path& path) {
            // The callback must be asked about full paths inside the memo folder, since a bare
            // name would be looked up in the working directory.
            EXPECT_EQ(path.parent_path(), folder);
            return c.taken.count(path_to_utf8(path.filename())) > 0;
        };
        EXPECT_EQ(path_to_utf8(memo_file_path(folder, time, exists).filename()), c.expected) << c.name;
    }
}

TEST(MemoFilePathTest, PadsEveryField) {
    EXPECT_EQ(memo_file_stem(LocalTime{987, 1, 2, 3, 4, 5}), "Voice memo 0987-01-02 03.04.05");
    EXPECT_EQ(memo_file_stem(LocalTime{2025, 12, 31, 23, 59, 59}), "Voice memo 2025-12-31 23.59.59");
}

TEST(MemoFolderTest, UsesTheSettingOrDocuments) {
    const std::filesystem::path documents = path_from_utf8("home/Documents");
    EXPECT_EQ(memo_folder("", documents), documents / "Orlato memos");
    // A setting of only spaces and tabs counts as unset, and a real one loses its outer
    // whitespace.
    EXPECT_EQ(memo_folder(" \t", documents), documents / "Orlato memos");
    EXPECT_EQ(memo_folder("  mine/memos ", documents), path_from_utf8("mine/memos"));
}

}  // namespace
}  // namespace orlato
