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
        Result<EventFlow> flow = reader.feed(chunk, [&](EventField field, std::string_view payload) {
            result.payloads.push_back((field == EventField::Error ? "error " : "") + std::string(payload));
        });
        if (!flow) {
            result.error = flow.error().text;
            break;
        }
        result.flows.push_back(*flow);
        if (*flow == EventFlow::Done) break;
    }
    return result;
}

TEST(EventStreamReader, HandsOnDataAndErrorPayloadsOfCompleteLines) {
    const FeedResult result = feed_all({"data: {\"a\":1}\r\n: comment\nevent: x\ndata:{\"b\"", ":2}  \n\nerr",
                                        "or: {\"message\":\"m\"}\ndat", "a:  [DONE]\ndata: after\n"});
    EXPECT_EQ(result.payloads,
              (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "error {\"message\":\"m\"}"}));
    EXPECT_EQ(result.flows,
              (std::vector<EventFlow>{EventFlow::More, EventFlow::More, EventFlow::More, EventFlow::Done}));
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

TEST(ReadChatEvent, TellsTheFinishReasonAndAnErrorApartFromThePiece) {
    struct Case {
        const char* payload;
        std::optional<std::string> content;
        std::optional<std::string> finish_reason;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"({"choices":[{"delta":{"content":"Hi"},"finish_reason":null}]})", "Hi", std::nullopt,
         std::nullopt},
        {R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", std::nullopt, "stop", std::nullopt},
        // The last piece and the reason may come in one event.
        {R"({"choices":[{"delta":{"content":" and"},"finish_reason":"length"}]})", " and", "length",
         std::nullopt},
        {R"({"choices":[{"finish_reason":"length"}]})", std::nullopt, "length", std::nullopt},
        {R"({"choices":[{"delta":{"content":"x"},"finish_reason":7}]})", "x", std::nullopt, std::nullopt},
        {R"({"error":{"message":"Context size has been exceeded.","code":400}})", std::nullopt, std::nullopt,
         "Context size has been exceeded."},
        {R"({"error":"busy"})", std::nullopt, std::nullopt, "busy"},
        {R"({"error":{"code":500}})", std::nullopt, std::nullopt, ""},
        {R"({"message":"no error member"})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const ChatEvent event = read_chat_event(c.payload);
        EXPECT_EQ(event.content, c.content);
        EXPECT_EQ(event.finish_reason, c.finish_reason);
        EXPECT_EQ(event.error, c.error);
    }
}

TEST(ServerErrorMessage, FindsTheMessageOfEachShapeAndCutsItAt300Characters) {
    // 299 "e" and then a three-byte character: the cut counts characters,
    // and never splits one.
    const std::string long_message = std::string(299, 'e') + "\xe2\x82\xac" + std::string(50, 'z');
    struct Case {
        std::string text;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {R"({"error":{"code":400,"message":"the request exceeds the available context size","type":"x"}})",
         "the request exceeds the available context size"},
        {R"({"code":500,"message":"Loading model","type":"unavailable_error"})", "Loading model"},
        {R"({"error":"Invalid API Key"})", "Invalid API Key"},
        {R"({"error":{"message":")" + long_message + R"("}})", std::string(299, 'e') + "\xe2\x82\xac"},
        {R"({"error":{"message":""}})", std::nullopt},
        {R"({"error":{"code":1}})", std::nullopt},
        {"<html>Bad Gateway</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(server_error_message(c.text), c.message);
    }
}

}  // namespace
}  // namespace orlato
