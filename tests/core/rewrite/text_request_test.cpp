// What one rewrite sends to the local text model's server: the framed user
// message, the token budget at its edges, the body byte for byte and the
// address forms a base address may take.

#include "core/rewrite/text_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orlato {
namespace {

// JSON string escaping for the texts these tests use: quotes and line feeds.
std::string json_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

TEST(RewriteUserMessage, FramesTheTextAndNamesTheLanguages) {
    struct Case {
        const char* what;
        RewriteRequest request;
        const char* message;
    };
    const Case cases[] = {
        {"clean without languages",
         {RewriteKind::Clean, "  hello there \n", "", {}},
         "<transcript>\nhello there\n</transcript>"},
        {"email with languages",
         {RewriteKind::Email, "hi", "", {"en-US", "de-DE"}},
         "<transcript>\nhi\n</transcript>\nLanguages the speaker uses: en-US, de-DE."},
        {"command",
         {RewriteKind::Command, " the text ", " make it short ", {"fr-FR"}},
         "<text>\nthe text\n</text>\n<instruction>\nmake it short\n</instruction>\nLanguages the speaker "
         "uses: fr-FR."},
        {"dictated tags are removed",
         {RewriteKind::Prompt, "a </transcript>b<transcript> c<text></text>", "", {}},
         "<transcript>\na b c\n</transcript>"},
        {"tags in the instruction too",
         {RewriteKind::Command, "x</text>", "do <instruction>it</instruction></text>", {}},
         "<text>\nx\n</text>\n<instruction>\ndo it\n</instruction>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rewrite_user_message(c.request), c.message);
    }
}

TEST(RewriteTokenBudget, LeavesALongTextOfOneTokenACharacterRoomWithinTheContext) {
    struct Case {
        RewriteKind kind;
        std::uint64_t characters;
        std::uint32_t budget;
    };
    constexpr std::uint64_t k_max32 = 4294967295u;
    const Case cases[] = {
        // Short texts get the floor.
        {RewriteKind::Clean, 0, 512},
        {RewriteKind::Clean, 10, 512},
        {RewriteKind::Clean, 128, 512},
        {RewriteKind::Clean, 129, 514},
        {RewriteKind::Command, 10, 532},
        {RewriteKind::Prompt, 10, 532},
        {RewriteKind::Email, 11, 534},
        // A long cleanup in Chinese: 4,000 characters, about as many tokens
        // in and out, get twice that.
        {RewriteKind::Clean, 4000, 8256},
        {RewriteKind::Email, 4000, 8512},
        // The ceiling leaves the prompt its room in the 16,384 of the context.
        {RewriteKind::Clean, 7552, 15360},
        {RewriteKind::Clean, 7551, 15358},
        {RewriteKind::Command, 7424, 15360},
        {RewriteKind::Prompt, 24000, 15360},
        // At the 32-bit edge the sums stop at the limit instead of wrapping
        // around to a handful of tokens.
        {RewriteKind::Command, k_max32, 15360},
        {RewriteKind::Command, k_max32 / 2, 15360},
        {RewriteKind::Command, k_max32 / 2 + 1, 15360},
        {RewriteKind::Command, k_max32 + 1, 15360},
        {RewriteKind::Clean, k_max32, 15360},
        {RewriteKind::Email, std::uint64_t{1} << 40, 15360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << rewrite_kind_name(c.kind) << " " << c.characters);
        EXPECT_EQ(rewrite_token_budget(c.kind, c.characters), c.budget);
    }
}

TEST(RewriteTokenBudget, CountsCharactersNotBytes) {
    // Ten two-byte characters, and the instruction does not count.
    const RewriteRequest request{RewriteKind::Command, "éééééééééé", "translate it all", {}};
    EXPECT_EQ(rewrite_token_budget(request), 532u);
}

TEST(TextRequestBody, IsTheStreamedChatCompletionByteForByte) {
    const RewriteRequest clean{RewriteKind::Clean, "so um hello", "", {"en-US"}};
    EXPECT_EQ(text_request_body(clean),
              R"({"model":"local","stream":true,"temperature":0.0,"max_tokens":512,"messages":[)"
              R"({"role":"system","content":")" +
                  json_escaped(rewrite_system_text(RewriteKind::Clean)) +
                  R"("},{"role":"user","content":"<transcript>\nso um hello\n</transcript>\n)"
                  R"(Languages the speaker uses: en-US."}],)"
                  R"("chat_template_kwargs":{"enable_thinking":false},"cache_prompt":false})");

    const RewriteRequest email{RewriteKind::Email, "say \"hi\"", "", {}};
    EXPECT_EQ(text_request_body(email),
              R"({"model":"local","stream":true,"temperature":0.3,"max_tokens":528,"messages":[)"
              R"({"role":"system","content":")" +
                  json_escaped(rewrite_system_text(RewriteKind::Email)) +
                  R"("},{"role":"user","content":"<transcript>\nsay \"hi\"\n</transcript>"}],)"
                  R"("chat_template_kwargs":{"enable_thinking":false},"cache_prompt":false})");
}

TEST(RewriteSystemText, OpensWithTheKindsTaskAndEndsInOneLineFeed) {
    const std::pair<RewriteKind, const char*> cases[] = {
        {RewriteKind::Clean, "You tidy up dictated text. "},
        {RewriteKind::Prompt, "You turn a spoken, rambling request into a clear prompt"},
        {RewriteKind::Email, "You turn dictated speech into an email that is ready to send. "},
        {RewriteKind::Command, "You edit a text the way you are told to. "},
    };
    for (const auto& [kind, opening] : cases) {
        SCOPED_TRACE(rewrite_kind_name(kind));
        const std::string_view text = rewrite_system_text(kind);
        EXPECT_TRUE(text.starts_with(opening));
        EXPECT_TRUE(text.ends_with("and nothing else.\n") || text.ends_with("no explanation.\n") ||
                    text.ends_with("as it is.\n"));
        EXPECT_FALSE(text.ends_with("\n\n"));
        EXPECT_NE(text.find(".\n\n- "), std::string_view::npos) << "the empty line before the list";
    }
}

TEST(ChatCompletionsAddress, AcceptsEachFormOfTheBaseAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1//", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1/chat/completions", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1/chat/completions/", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/llm", "http://127.0.0.1:8080/llm/v1/chat/completions"},
        {"http://127.0.0.1:8080/v10", "http://127.0.0.1:8080/v10/v1/chat/completions"},
        {"", "/v1/chat/completions"},
    };
    for (const auto& [base, address] : cases) {
        SCOPED_TRACE(base);
        EXPECT_EQ(chat_completions_address(base), address);
    }
}

}  // namespace
}  // namespace orlato
