// Saving the settings on a disk with no space left: the kernel's own
// refusal, from a small tmpfs filled to the last byte.

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/settings/settings.h"
#include "support/linux/small_disk.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(FullDisk, SavingTheSettingsFailsWithTheReasonAndLeavesTheOldFileWhole) {
    const fs::path root = fs::temp_directory_path() / ("orlato-full-disk-" + std::to_string(getpid()));
    {
        testing_support::SmallDisk disk(root);
        ORLATO_REQUIRE_SMALL_DISK(disk);
        const fs::path path = disk.folder() / "Orlato" / "settings.ini";
        Settings old_settings = default_settings();
        old_settings.local_dictations = 7;
        add_word(old_settings.words, "Orlato", "or lotto");
        ASSERT_TRUE(save_settings_to(path, old_settings));
        const std::string old_bytes = read_bytes(path);
        ASSERT_TRUE(disk.fill());

        Settings new_settings = old_settings;
        for (int i = 0; i < 50; ++i) add_snippet(new_settings.snippets, "snippet " + std::to_string(i), "text");
        Status saved = save_settings_to(path, new_settings);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().text, "saving " + path.string() + ": No space left on device");
        EXPECT_EQ(read_bytes(path), old_bytes);
        EXPECT_FALSE(fs::exists(path.parent_path() / "settings.ini.tmp"));
        EXPECT_EQ(load_settings_from(path, FirstStart{}).settings, old_settings);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace orlato
