#include "platform/recording_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace orlato {
namespace {

// Names of recording files of this process in the temporary folder.
std::vector<std::filesystem::path> visible_recordings() {
    const std::string prefix = "Orlato recording " + std::to_string(::getpid()) + " ";
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
}

TEST(RecordingFileTest, LeavesNoNameBehindWhileOpen) {
    auto file = create_recording_file("Orlato recording " + std::to_string(::getpid()) + " 1.pcm");
    ASSERT_TRUE(file && *file) << (file ? "name taken" : file.error().text);
    // The file has no name from the start, so nothing is left after a crash.
    EXPECT_TRUE(visible_recordings().empty());
    const char bytes[] = "abc";
    ASSERT_TRUE((**file)->write_bytes(bytes, 3));
    EXPECT_TRUE(visible_recordings().empty());
}

}  // namespace
}  // namespace orlato
