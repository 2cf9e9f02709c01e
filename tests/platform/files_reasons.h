#pragma once
// The failures of replace_file_contents whose reasons each system words in
// its own way; the system's test file gives the words it expects.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/files.h"

namespace orlato::files_reasons {

struct Expected {
    std::string parent_is_a_file;  // a file stands where a folder of the path must be
    std::string target_is_a_folder;  // the file to replace is a folder
};

inline void expect_reasons(const Expected& expected) {
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path root = fs::temp_directory_path() / ("orlato-reasons-" + std::to_string(random()));
    fs::create_directories(root / "target" / "inside");
    std::ofstream(root / "blocker") << "not a folder";

    const struct {
        const char* name;
        fs::path path;
        const std::string& reason;
    } cases[] = {
        {"parent is a file", root / "blocker" / "Orlato" / "settings.ini", expected.parent_is_a_file},
        {"target is a folder", root / "target", expected.target_is_a_folder},
    };
    for (const auto& c : cases) {
        Status replaced = replace_file_contents(c.path, "new");
        ASSERT_FALSE(replaced) << c.name;
        EXPECT_EQ(replaced.error().text, c.reason) << c.name;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace orlato::files_reasons
