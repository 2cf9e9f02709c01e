/*
 * Checks how a sample file gets its name and when its write errors appear. create_sample_file
 * offers numbered names to a callback, which answers with a file, with an empty optional for a
 * taken name, or with an error. SampleFile then buffers samples in front of the file it owns.
 */
#include "core/audio/sample_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes/fake_recording_file.h"

namespace orlato {
namespace {

TEST(SampleFile, TakesTheFirstFreeNameAndPassesFailuresOn) {
    const struct Case {
        const char* name;
        int taken;  // names taken before the free one
        std::optional<std::string> failure;
        std::string expected;  // the name used, or the error text
    } cases[] = {
        {"first name free", 0, std::nullopt, "Orlato recording 42 1.pcm"},
        {"two taken", 2, std::nullopt, "Orlato recording 42 3.pcm"},
        {"every name taken", 1000, std::nullopt, "no free name"},
        {"the system fails", 1, "No space left on device", "No space left on device"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        auto file = create_sample_file(
            [&](const std::string& name) -> Result<std::optional<std::unique_ptr<RecordingFile>>> {
                asked.push_back(name);
                // An empty optional means "try the next name", while an error ends the search.
                // With one name taken and a failure set, the second call is the one that fails.
                if (static_cast<int>(asked.size()) <= c.taken) return std::optional<std::unique_ptr<RecordingFile>>();
                if (c.failure) return fail(*c.failure);
                return std::optional<std::unique_ptr<RecordingFile>>(std::make_unique<FakeRecordingFile>());
            },
            42);
        EXPECT_EQ(file ? asked.back() : file.error().text, c.expected) << c.name;
        // The search has to give up by itself: with 1,000 names taken it may ask for at most 100.
        EXPECT_LE(asked.size(), 100u) << c.name;
    }
}

TEST(SampleFile, AWriteFailureSurfacesWhenTheBufferGoesOut) {
    auto fake = std::make_unique<FakeRecordingFile>();
    // The move hands over ownership but does not move the object, so this reference stays valid
    // while the SampleFile lives.
    FakeRecordingFile& raw = *fake;
    SampleFile file(std::move(fake));
    raw.write_failure = "No space left on device";
    const std::vector<std::int16_t> few(100, 1);
    // Held in the buffer: the disk is not touched yet.
    EXPECT_TRUE(file.write(few));
    auto rewound = file.rewind();
    ASSERT_FALSE(rewound);
    EXPECT_EQ(rewound.error().text, "No space left on device");
}

}  // namespace
}  // namespace orlato
