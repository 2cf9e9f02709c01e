// Links to the hub as users paste them, and the text that must never turn
// into an address: climbing segments (also percent-encoded), user names,
// ports, queries, spaces, quotes and letters outside ASCII.

#include "core/models/hub/hub_link.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

constexpr std::string_view k_not_a_link = "Paste a link to a model on huggingface.co, or pick a file.";
constexpr std::string_view k_not_a_model =
    "That link is not a model. Paste the link of a model on huggingface.co.";

TEST(HubLink, ReadsTheFormsOfLinksUsersPaste) {
    struct Case {
        std::string_view text;
        HubLink link;
    };
    const Case cases[] = {
        {"https://huggingface.co/ggerganov/whisper.cpp", {"ggerganov/whisper.cpp", {}, {}}},
        {"http://huggingface.co/ggerganov/whisper.cpp/", {"ggerganov/whisper.cpp", {}, {}}},
        {"https://www.huggingface.co/ggerganov/whisper.cpp", {"ggerganov/whisper.cpp", {}, {}}},
        {"huggingface.co/ggerganov/whisper.cpp", {"ggerganov/whisper.cpp", {}, {}}},
        {"www.huggingface.co/ggerganov/whisper.cpp", {"ggerganov/whisper.cpp", {}, {}}},
        {"https://hf.co/ggerganov/whisper.cpp", {"ggerganov/whisper.cpp", {}, {}}},
        {"hf.co/ggerganov/whisper.cpp", {"ggerganov/whisper.cpp", {}, {}}},
        {"ggerganov/whisper.cpp", {"ggerganov/whisper.cpp", {}, {}}},
        {"https://huggingface.co/ggerganov/whisper.cpp/blob/main/ggml-base.en.bin",
         {"ggerganov/whisper.cpp", "main", "ggml-base.en.bin"}},
        {"https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c/models/ggml-base.bin",
         {"ggerganov/whisper.cpp", "5359861c", "models/ggml-base.bin"}},
        {"https://huggingface.co/ggerganov/whisper.cpp/tree/main", {"ggerganov/whisper.cpp", "main", {}}},
        {"https://huggingface.co/ggerganov/whisper.cpp/tree/main/models",
         {"ggerganov/whisper.cpp", "main", {}}},
        {"huggingface.co//ggerganov//whisper.cpp//blob//main//a.bin",
         {"ggerganov/whisper.cpp", "main", "a.bin"}},
        // Escapes are read as the browser wrote them.
        {"https://huggingface.co/o/n/blob/refs%2Fpr%2F3/my%20model.bin",
         {"o/n", "refs/pr/3", "my model.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        Result<HubLink> link = parse_hub_link(c.text, HubSite{});
        ASSERT_TRUE(link) << link.error().text;
        EXPECT_EQ(*link, c.link);
    }
}

TEST(HubLink, RefusesWhatIsNoModelLink) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"", k_not_a_link},
        {"whisper", k_not_a_link},
        {"https://huggingface.co/", k_not_a_link},
        {"https://huggingface.co/ggerganov", k_not_a_link},
        {"https://example.com/ggerganov/whisper.cpp", k_not_a_link},
        {"owner/name/extra", k_not_a_link},
        {"https://owner/name", k_not_a_link},
        {"https://huggingface.co/datasets/owner/name", k_not_a_model},
        {"https://huggingface.co/spaces/owner/name", k_not_a_model},
        {"https://huggingface.co/docs/hub", k_not_a_model},
        {"https://huggingface.co/api/models", k_not_a_model},
        {"hf.co/papers/1234.5678", k_not_a_model},
        {"https://huggingface.co/o/n/blob/main", k_not_a_link},
        {"https://huggingface.co/o/n/tree", k_not_a_link},
        {"https://huggingface.co/o/n/commits/main", k_not_a_link},
        // What must not reach an address.
        {"https://huggingface.co/o/n/resolve/main/../../other/n/resolve/main/a.bin", k_not_a_link},
        {"https://huggingface.co/o/n/resolve/main/./a.bin", k_not_a_link},
        {"https://huggingface.co/o/n/resolve/main/%2e%2e/%2E%2E/x/a.bin", k_not_a_link},
        {"https://huggingface.co/o/n/resolve/main/a%2F..%2Fb.bin", k_not_a_link},
        {"https://huggingface.co/o%2Fx/n", k_not_a_link},
        {"https://huggingface.co/o/n/resolve/main/a%5Cb.bin", k_not_a_link},
        {"https://huggingface.co/o/n/resolve/main/a%0Ab.bin", k_not_a_link},
        {"https://huggingface.co/o/n/resolve/main/a%2", k_not_a_link},
        {"https://huggingface.co/o/n/resolve/main/a%zz.bin", k_not_a_link},
        {"..", k_not_a_link},
        {"../n", k_not_a_link},
        {"https://user@huggingface.co/o/n", k_not_a_link},
        {"https://user:secret@huggingface.co/o/n", k_not_a_link},
        {"user@o/n", k_not_a_link},
        {"https://huggingface.co:8443/o/n", k_not_a_link},
        {"https://huggingface.co/o/n?revision=main", k_not_a_link},
        {"https://huggingface.co/o/n/blob/main/a.bin?download=true", k_not_a_link},
        {"https://huggingface.co/o/n/blob/main/a.bin#top", k_not_a_link},
        {"https://huggingface.co/o/my model", k_not_a_link},
        {"https://huggingface.co/o/n/blob/main/my model.bin", k_not_a_link},
        {"https://huggingface.co/o/\"n\"", k_not_a_link},
        {"https://huggingface.co/o/n'", k_not_a_link},
        {"https://huggingface.co/o/n\\..\\x", k_not_a_link},
        {"https://huggingface.co/o/mod\xc3\xa8le", k_not_a_link},
        {"https://huggingface.co/\xd0\xbe/n", k_not_a_link},
        {"https://huggingface.co/o/n;rm", k_not_a_link},
        {"C:model/x", k_not_a_link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        Result<HubLink> link = parse_hub_link(c.text, HubSite{});
        ASSERT_FALSE(link) << link->repository;
        EXPECT_EQ(link.error().text, c.message);
        EXPECT_EQ(link.error().kind, ErrorKind::Install);
    }
}

TEST(HubLink, QuotesAndWhiteSpaceAroundTheTextAreDropped) {
    EXPECT_EQ(unwrap_link_text("  \"  hf.co/o/n \"\t\n"), "hf.co/o/n");
    EXPECT_EQ(unwrap_link_text("\"C:\\Users\\me\\model.bin\""), "C:\\Users\\me\\model.bin");
    EXPECT_EQ(unwrap_link_text("\"hf.co/o/n"), "\"hf.co/o/n");
}

TEST(HubLink, AddressesAreBuiltFromTheSiteWithEveryOddCharacterEscaped) {
    const HubSite site{"https://127.0.0.1:4443", "huggingface.co", "hf.co"};
    EXPECT_EQ(hub_listing_url(site, {"o/n", {}, {}}),
              "https://127.0.0.1:4443/api/models/o/n/revision/main?blobs=true");
    EXPECT_EQ(hub_listing_url(site, {"o/n", "refs/pr/3", {}}),
              "https://127.0.0.1:4443/api/models/o/n/revision/refs%2Fpr%2F3?blobs=true");
    EXPECT_EQ(hub_file_url(site, "o/n", "0123abcd", "models/ggml-base.en.bin"),
              "https://127.0.0.1:4443/o/n/resolve/0123abcd/models/ggml-base.en.bin");
    EXPECT_EQ(hub_file_url(site, "o/n", "0123abcd", "my model?#%.bin"),
              "https://127.0.0.1:4443/o/n/resolve/0123abcd/my%20model%3F%23%25.bin");
}

}  // namespace
}  // namespace orlato
