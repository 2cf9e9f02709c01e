#include "base/id3.h"

#include <gtest/gtest.h>

#include <string>

#include "base/mp3_format.h"

namespace orlato {
namespace {

// An ID3v2 header: "ID3", version 4.0, the flags, and the size of what
// follows the header as four 7-bit bytes.
std::string id3_header(unsigned char flags, std::uint32_t size) {
    std::string header = "ID3";
    header += '\x04';
    header += '\x00';
    header += static_cast<char>(flags);
    for (int shift = 21; shift >= 0; shift -= 7) header += static_cast<char>((size >> shift) & 0x7F);
    return header;
}

const std::string k_frame = "\xFF\xFB\x90\x64 audio frame";

TEST(Mp3AudioAfterId3, KeepsWhatFollowsTheTag) {
    struct Case {
        const char* label;
        std::string file;
        std::size_t tag_length;
    };
    const Case cases[] = {
        {"no tag", k_frame, 0},
        {"an empty tag", id3_header(0, 0) + k_frame, 10},
        {"a tag with a body", id3_header(0, 5) + "TIT2x" + k_frame, 15},
        // 200 = 1 × 128 + 72: the size spreads over two 7-bit bytes.
        {"a size of more than 127", id3_header(0, 200) + std::string(200, 'x') + k_frame, 210},
        {"a footer", id3_header(0x10, 3) + "abc" + "3DI" + std::string(7, 'f') + k_frame, 23},
        {"other flags only", id3_header(0x80, 2) + "ab" + k_frame, 12},
        {"ID3 not at the start", k_frame + id3_header(0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(id3v2_tag_length(c.file), c.tag_length);
        auto audio = mp3_audio_after_id3(c.file);
        ASSERT_TRUE(audio.has_value()) << audio.error().text;
        EXPECT_EQ(*audio, std::string_view(c.file).substr(c.tag_length));
    }
}

TEST(Mp3AudioAfterId3, FailsWhenNoAudioFollows) {
    struct Case {
        const char* label;
        std::string file;
    };
    const Case cases[] = {
        {"an empty file", ""},
        {"only a tag", id3_header(0, 4) + "abcd"},
        {"a tag cut short", id3_header(0, 100) + "abc"},
        {"a footer cut off", id3_header(0x10, 0) + "3DI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto audio = mp3_audio_after_id3(c.file);
        ASSERT_FALSE(audio.has_value());
        EXPECT_EQ(audio.error().text, "encoding the MP3 failed: no audio came out");
    }
}

}  // namespace
}  // namespace orlato
