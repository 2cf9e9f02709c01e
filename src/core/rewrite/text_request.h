#pragma once
// What one rewrite asks of the local text model's server: the messages, the
// token budget, the temperature, the JSON body of the streamed chat
// completion and the address it goes to. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/text_engine_config.h"
#include "core/rewrite/rewrite_engine.h"

namespace orlato {

// The fewest and the most tokens an answer may take, whatever the text's
// length (see rewrite_token_budget).
inline constexpr std::uint32_t k_text_answer_token_floor = 512;
// Room for the system text and the frame around the text in the context.
inline constexpr std::uint32_t k_text_prompt_reserve = 1024;
inline constexpr std::uint32_t k_text_answer_token_limit = k_text_context_tokens - k_text_prompt_reserve;

// The instructions the model gets for a kind, ending in one line feed.
std::string_view rewrite_system_text(RewriteKind kind);

// Trims white space at both ends and removes the tags the user message uses
// to frame its parts, so that dictated text cannot close a frame early.
std::string clean_framed_text(std::string_view text);

// The text (and for Command the instruction) framed in their tags, then the
// line naming the speaker's languages when there are any.
std::string rewrite_user_message(const RewriteRequest& request);

// The answer's token budget: twice the characters of the text plus 256
// for Clean and plus 512 for the other kinds, within
// k_text_answer_token_floor and k_text_answer_token_limit.
std::uint32_t rewrite_token_budget(const RewriteRequest& request);
// The same for a text of that many characters (counted up to 2^32 - 1).
std::uint32_t rewrite_token_budget(RewriteKind kind, std::uint64_t characters);

// 0.3 for Prompt and Email, which may reword; 0 for Clean and Command.
double rewrite_temperature(RewriteKind kind);

// The JSON body of the streamed chat completion.
std::string text_request_body(const RewriteRequest& request);

// The chat-completion address for a server's base address: trailing "/"
// removed, then kept when it ends in "/chat/completions", with
// "/chat/completions" after "/v1", and "/v1/chat/completions" otherwise.
std::string chat_completions_address(std::string_view base);

}  // namespace orlato
