// The streamed answer's line reader and the think filter: tags split at
// every offset, sections that never close, lines split across reads and
// the limit on a line that never ends.

#include "core/rewrite/event_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato {
namespace {

std::string filtered(const std::vector<std::string>& pieces) {
    ThinkFilter filter;
    std::string out;
    for (const std::string& piece : pieces) out += filter.take(piece);
    return out;
}

struct ThinkCase {
    const char* answer;
    const char* shown;
};

const ThinkCase k_think_cases[] = {
    {"<think>plan it</think>Hello world.", "Hello world."},
    {"Plain text < with > brackets", "Plain text < with > brackets"},
    {"Before<think>x</think> after", "Before after"},
    {"<think>never closed", ""},
    {"Shown<think>hidden", "Shown"},
    {"ends in <", "ends in "},
    {"ends in </thi", "ends in </thi"},
    {"ends in <thi", "ends in "},
    // Sections do not nest: the first closing tag ends the section.
    {"<think>a<think>b</think>c</think>d", "c</think>d"},
    {"<think></think><think>again</think>Done", "Done"},
    {"</think>stray", "</think>stray"},
};

TEST(ThinkFilter, ShowsOnlyTheTextOutsideSectionsWhereverThePiecesSplit) {
    for (const ThinkCase& c : k_think_cases) {
        const std::string answer = c.answer;
        SCOPED_TRACE(answer);
        EXPECT_EQ(filtered({answer}), c.shown);
        for (std::size_t i = 0; i <= answer.size(); ++i) {
            EXPECT_EQ(filtered({answer.substr(0, i), answer.substr(i)}), c.shown) << "split at " << i;
            for (std::size_t j = i; j <= answer.size(); ++j) {
                ASSERT_EQ(filtered({answer.substr(0, i), answer.substr(i, j - i), answer.substr(j)}), c.shown)
                    << "split at " << i << " and " << j;
            }
        }
    }
}

TEST(ThinkFilter, HandsOnTextAsSoonAsItCannotBeATag) {
    ThinkFilter filter;
    EXPECT_EQ(filter.take("Hello <"), "Hello ");
    EXPECT_EQ(filter.take("b>"), "<b>");
    EXPECT_EQ(filter.take("<thin"), "");
    EXPECT_EQ(filter.take("k>secret</th"), "");
    EXPECT_EQ(filter.take("ink>ok"), "ok");
}

struct FeedResult {
    std::vector<std::string> payloads;
    std::vector<EventFlow> flows;
    std::optional<std::string> error;
};

FeedResult feed_all(const std::vector<std::string>& chunks) {
    EventStreamReader reader;
    FeedResult result;
    for (const std::string& chunk : chunks) {
        Result<EventFlow> flow =
            reader.feed(chunk, [&](std::string_view payload) { result.payloads.emplace_back(payload); });
        if (!flow) {
            result.error = flow.error().text;
            break;
        }
        result.flows.push_back(*flow);
        if (*flow == EventFlow::Done) break;
    }
    return result;
}

TEST(EventStreamReader, HandsOnDataPayloadsOfCompleteLines) {
    const FeedResult result = feed_all(
        {"data: {\"a\":1}\r\n: comment\nevent: x\ndata:{\"b\"", ":2}  \n\ndat", "a:  [DONE]\ndata: after\n"});
    EXPECT_EQ(result.payloads, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
    EXPECT_EQ(result.flows, (std::vector<EventFlow>{EventFlow::More, EventFlow::More, EventFlow::Done}));
    EXPECT_FALSE(result.error);
}

TEST(EventStreamReader, ReplacesInvalidUtf8) {
    const FeedResult result = feed_all({"data: {\"t\":\"a\xff\xc3\"}\n"});
    EXPECT_EQ(result.payloads, (std::vector<std::string>{"{\"t\":\"a\xef\xbf\xbd\xef\xbf\xbd\"}"}));
}

TEST(EventStreamReader, EndsAtALineBeyondTheLimitWithoutALineFeed) {
    const std::string exactly(k_event_line_limit, 'x');
    FeedResult result = feed_all({exactly});
    EXPECT_FALSE(result.error) << "a line of exactly the limit may still end";
    result = feed_all({exactly, "x"});
    EXPECT_EQ(result.error, "the answer could not be read");
    // 300 KB in 4 KB reads, as the client reads them.
    std::vector<std::string> chunks(75, std::string(4096, 'y'));
    result = feed_all(chunks);
    EXPECT_EQ(result.error, "the answer could not be read");
    EXPECT_EQ(result.flows.size(), 64u);
}

TEST(ChatDeltaContent, TakesOnlyAStringAtTheFirstChoicesDelta) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"choices":[{"delta":{"content":"Hi"}}]})", "Hi"},
        {R"({"choices":[{"delta":{"content":""}},{"delta":{"content":"x"}}]})", ""},
        {R"({"choices":[{"delta":{"role":"assistant"}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"content":null}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"content":5}}]})", std::nullopt},
        {R"({"choices":[]})", std::nullopt},
        {R"({"choices":{"delta":{"content":"x"}}})", std::nullopt},
        {R"({"choices":["x"]})", std::nullopt},
        {R"({"choices":[{"delta":"x"}]})", std::nullopt},
        {R"(["choices"])", std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"choices":[{"delta":{"content":"x"}}])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [payload, content] : cases) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(chat_delta_content(payload), content);
    }
}

}  // namespace
}  // namespace orlato
