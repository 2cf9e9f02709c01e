// Whether a file is a Whisper ggml model, judged from the first 48 bytes of
// small files the test writes: the real widths and layer counts of the
// Whisper sizes, and the starts of the formats that are not ggml models.

#include "core/models/hub/whisper_header.h"

#include <gtest/gtest.h>

#include "core/models/hub/resolve_link.h"
#include "core/settings/settings_test_support.h"
#include "fakes/fake_http_transport.h"
#include "support/whisper_files.h"

namespace orlato {
namespace {

using testing_support::whisper_header_bytes;
using testing_support::WhisperShape;
using testing_support::write_file;

std::string padded(std::string bytes, std::size_t size = 4096) {
    bytes.resize(std::max(bytes.size(), size), '\x11');
    return bytes;
}

std::string with_magic(std::string_view magic) {
    std::string bytes = whisper_header_bytes({});
    bytes.replace(0, 4, magic);
    return bytes;
}

constexpr std::string_view k_gguf = "This is a GGUF file. Orlato runs Whisper models in ggml (.bin).";
constexpr std::string_view k_pytorch = "This is a PyTorch model. Orlato needs it converted to ggml (.bin).";
constexpr std::string_view k_safetensors = "This is a safetensors model. Orlato needs it in ggml (.bin).";
constexpr std::string_view k_not_whisper = "This ggml file is not a Whisper speech model.";
constexpr std::string_view k_not_model = "This is not a Whisper model in ggml format (.bin).";

TEST(WhisperHeader, LocalFilesAreJudgedByTheirFirstBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view result;  // the about text, or the rejection's message
        bool english_only = false;
    };
    const Case cases[] = {
        {"tiny", padded(whisper_header_bytes({51'865, 384, 4, 4})), "Whisper tiny, 99 languages"},
        {"tiny.en", padded(whisper_header_bytes({51'864, 384, 4, 4})), "Whisper tiny, English only", true},
        {"base", padded(whisper_header_bytes({51'865, 512, 6, 6})), "Whisper base, 99 languages"},
        {"small.en", padded(whisper_header_bytes({51'864, 768, 12, 12})), "Whisper small, English only",
         true},
        {"medium", padded(whisper_header_bytes({51'865, 1024, 24, 24})), "Whisper medium, 99 languages"},
        {"large-v2", padded(whisper_header_bytes({51'865, 1280, 32, 32})), "Whisper large, 99 languages"},
        {"large-v3", padded(whisper_header_bytes({51'866, 1280, 32, 32, 128})),
         "Whisper large, 99 languages"},
        {"large-v3-turbo", padded(whisper_header_bytes({51'866, 1280, 32, 4, 128})),
         "Whisper large turbo, 99 languages"},
        {"a width of no known size", padded(whisper_header_bytes({51'865, 640, 8, 8})),
         "Whisper, 99 languages"},
        {"exactly the 48 bytes", whisper_header_bytes({}), "Whisper base, 99 languages"},
        {"64 layers", padded(whisper_header_bytes({51'865, 512, 64, 64})), "Whisper base, 99 languages"},

        {"a zip archive (PyTorch's format)", padded(std::string("PK\x03\x04\x14\x00\x00\x00", 8)), k_pytorch},
        {"a PyTorch pickle", padded(std::string("\x80\x02\x8a\x0a\x6c\xfc\x9c\x46", 8)), k_pytorch},
        {"safetensors", padded(std::string("\x48\x2c\x00\x00\x00\x00\x00\x00{\"__metadata__\"", 23)),
         k_safetensors},
        {"GGUF", padded("GGUF\x03\x00\x00\x00"), k_gguf},
        {"the old ggmf magic", padded(with_magic("fmgg")), k_not_whisper},
        {"the old ggjt magic", padded(with_magic("tjgg")), k_not_whisper},
        {"a ggml model of another kind", padded(whisper_header_bytes({.text_ctx = 2048})), k_not_whisper},
        {"an audio context that is not Whisper's", padded(whisper_header_bytes({.audio_ctx = 3000})),
         k_not_whisper},
        {"a vocabulary too large", padded(whisper_header_bytes({.n_vocab = 51'867})), k_not_whisper},
        {"a vocabulary too small", padded(whisper_header_bytes({.n_vocab = 51'863})), k_not_whisper},
        {"100 mel bands", padded(whisper_header_bytes({.n_mels = 100})), k_not_whisper},
        {"no audio layers", padded(whisper_header_bytes({.audio_layers = 0})), k_not_whisper},
        {"65 text layers", padded(whisper_header_bytes({.text_layers = 65})), k_not_whisper},
        {"a header cut at 47 bytes", whisper_header_bytes({}).substr(0, 47), k_not_model},
        {"three bytes", "lmg", k_not_model},
        {"an empty file", "", k_not_model},
        {"a text file", padded("These are notes about a model, not a model.\n", 60), k_not_model},
    };
    test::TempFolder folder;
    FakeHttpTransport transport;
    const HubAccess hub{transport, HubSite{}, {}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = folder.path() / ("model-" + std::to_string(number++) + ".bin");
        write_file(path, c.bytes);
        Result<std::vector<Candidate>> found = resolve_link(path.string(), hub);
        const std::expected<WhisperHeader, HeaderRejection> header = check_header(c.bytes);
        if (found) {
            ASSERT_EQ(found->size(), 1u);
            ASSERT_TRUE(found->front().header);
            EXPECT_EQ(about_text(*found->front().header), c.result);
            EXPECT_EQ(is_english_only(*found->front().header), c.english_only);
            EXPECT_EQ(found->front().bytes, c.bytes.size());
            EXPECT_EQ(header, *found->front().header);
        } else {
            EXPECT_EQ(found.error().text, c.result);
            EXPECT_EQ(found.error().kind, ErrorKind::Install);
            ASSERT_FALSE(header);
            EXPECT_EQ(rejection_message(header.error()), c.result);
        }
    }
    EXPECT_TRUE(transport.calls().empty());
}

}  // namespace
}  // namespace orlato
