// What every system's recording file does, run against the real file of the
// system being built: samples come back exactly through the buffering of the
// memo code, recordings at the same time stay apart, and a name somebody
// else holds is left alone.

#include "platform/recording_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/audio/sample_file.h"
#include "platform/process_info.h"

namespace orlato {
namespace {

Result<SampleFile> new_recording() {
    return create_sample_file([](const std::string& name) { return create_recording_file(name); },
                              current_process_id());
}

std::vector<std::int16_t> read_all(SampleFile& file) {
    std::vector<std::int16_t> back;
    std::vector<std::int16_t> buffer(16000);
    for (;;) {
        auto got = file.read(buffer);
        EXPECT_TRUE(got) << got.error().text;
        if (!got || *got == 0) break;
        back.insert(back.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    return back;
}

TEST(RecordingFileContract, GivesBackWhatWasWrittenInOddPieces) {
    auto file = new_recording();
    ASSERT_TRUE(file) << file.error().text;
    // More than the 64 KiB buffer, written in pieces that straddle it.
    std::vector<std::int16_t> samples(50000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 31);
    for (std::size_t at = 0; at < samples.size(); at += 4799) {
        const std::size_t count = std::min<std::size_t>(4799, samples.size() - at);
        ASSERT_TRUE(file->write(std::span(samples).subspan(at, count)));
    }
    ASSERT_TRUE(file->rewind());
    EXPECT_EQ(read_all(*file), samples);
}

TEST(RecordingFileContract, TwoRecordingsAtOnceKeepTheirOwnSamples) {
    auto first = new_recording();
    auto second = new_recording();
    ASSERT_TRUE(first && second);
    const std::vector<std::int16_t> one{1, 2, 3};
    const std::vector<std::int16_t> two{9};
    ASSERT_TRUE(first->write(one));
    ASSERT_TRUE(second->write(two));
    ASSERT_TRUE(first->rewind());
    ASSERT_TRUE(second->rewind());
    EXPECT_EQ(read_all(*first), one);
    EXPECT_EQ(read_all(*second), two);
}

TEST(RecordingFileContract, ANameThatIsTakenGivesNothingAndLeavesTheFileAlone) {
    const std::string name = "Orlato recording " + std::to_string(current_process_id()) + " taken.pcm";
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    {
        std::ofstream(path, std::ios::binary) << "someone else's";
    }
    auto taken = create_recording_file(name);
    ASSERT_TRUE(taken) << taken.error().text;
    EXPECT_FALSE(taken->has_value());
    std::ifstream in(path, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "someone else's");
    in.close();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace orlato
