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

TEST(RecordingFileTest, GivesBackWhatWasWrittenAndLeavesNoNameBehind) {
    auto file = create_recording_file();
    ASSERT_TRUE(file) << file.error().text;
    // The file has no name from the start, so nothing is left after a crash.
    EXPECT_TRUE(visible_recordings().empty());
    // More than the 64 KiB buffer, written in odd pieces.
    std::vector<std::int16_t> samples(50000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 31);
    for (std::size_t at = 0; at < samples.size(); at += 4799) {
        const std::size_t count = std::min<std::size_t>(4799, samples.size() - at);
        ASSERT_TRUE((*file)->write(std::span(samples).subspan(at, count)));
    }
    ASSERT_TRUE((*file)->rewind());
    std::vector<std::int16_t> back;
    std::vector<std::int16_t> buffer(16000);
    for (;;) {
        auto got = (*file)->read(buffer);
        ASSERT_TRUE(got) << got.error().text;
        if (*got == 0) break;
        back.insert(back.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    EXPECT_EQ(back, samples);
}

TEST(RecordingFileTest, TwoRecordingsAtOnceGetTheirOwnFiles) {
    auto first = create_recording_file();
    auto second = create_recording_file();
    ASSERT_TRUE(first && second);
    const std::vector<std::int16_t> one{1, 2, 3};
    const std::vector<std::int16_t> two{9};
    ASSERT_TRUE((*first)->write(one));
    ASSERT_TRUE((*second)->write(two));
    ASSERT_TRUE((*first)->rewind());
    std::vector<std::int16_t> buffer(8);
    EXPECT_EQ((*first)->read(buffer).value_or(0), 3u);
}

}  // namespace
}  // namespace orlato
