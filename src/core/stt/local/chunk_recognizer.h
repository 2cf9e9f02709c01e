#pragma once
// The recognition of one local dictation, chunk by chunk: what the thread
// "orlato-local-stt" does with each chunk the pause detection cut. It sends
// the chunk to the engine (once, or two or three times while the language is
// still unsettled), decides the chunk's language among the
// user's languages, drops invented text, and appends the rest to the
// dictation's transcript. What one dictation learns (the last language, the
// user's speech level, the engine's speed) is kept in LocalShared for the
// next.
//
// ChunkRecognizer is driven by one thread at a time (the recognition
// thread); LocalShared is shared with the session's thread and the provider.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "core/stt/local/closable_queue.h"
#include "core/stt/local/engine_exchange.h"
#include "core/stt/local/pauses.h"

namespace orlato {

// What outlives a dictation, for as long as the provider lives.
class LocalShared {
public:
    std::optional<std::string> last_language() const;
    void set_last_language(std::string code);

    // The user's typical speech level, 0 until learned.
    std::atomic<std::uint32_t> typical_level{0};
    // How long the last chunk shorter than 30 seconds took from receipt to
    // answer, in milliseconds (saturating); 0 until measured.
    std::atomic<std::uint32_t> last_latency_ms{0};

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_last_language;
};

// A chunk's answer: the text to append to what was typed (possibly empty, and
// beginning with the space that separates it from the text before), or the
// error that ended the recognition.
using ChunkResult = Result<std::string>;

// The language of a chunk is settled after two agreeing confident chunks or
// this much audio (8 seconds) in one language.
inline constexpr std::size_t k_settle_samples = 128000;
// Chunks of this length or longer (30 seconds) do not count for the latency.
inline constexpr std::size_t k_latency_chunk_limit = 480000;

class ChunkRecognizer {
public:
    // `languages` are the settings' language tags ("en-US"); `prompt` the
    // dictionary hint (dictionary_prompt of prompt_words()).
    ChunkRecognizer(std::shared_ptr<EngineExchange> exchange, std::shared_ptr<LocalShared> shared,
                    const std::vector<std::string>& languages, std::string prompt);

    // Transcribes one chunk and returns the text to append, or the error of a
    // failed request (after which the recognizer is not to be used again).
    ChunkResult recognize(const Chunk& chunk);

    const std::string& transcript() const { return m_transcript; }
    const std::optional<std::string>& fixed_language() const { return m_fixed_language; }

private:
    struct Choice {
        std::string text;
        std::optional<std::string> language;
        bool confident = false;
        bool empty_result = false;  // nothing to append, without further checks
    };
    struct Candidate {
        std::string code;
        std::size_t chunks = 0;
        std::size_t samples = 0;
    };

    Result<nlohmann::json> request(std::string_view language, ReplyMode mode, std::string_view wav);
    Result<Choice> choose(std::string_view wav);
    Result<Choice> choose_among_probabilities(std::string_view wav);
    void settle(const std::string& code, std::size_t samples);
    bool is_users(std::string_view code) const;

    std::shared_ptr<EngineExchange> m_exchange;
    std::shared_ptr<LocalShared> m_shared;
    ExchangeKind m_kind;
    std::vector<std::string> m_languages;
    std::string m_transcript;
    std::string m_prompt;
    std::optional<std::string> m_fixed_language;
    std::optional<std::string> m_previous_language;
    std::optional<Candidate> m_candidate;
    bool m_weak = false;
};

// The body of the thread "orlato-local-stt": takes chunks until their queue
// closes, sends one result per chunk, and ends after sending an error or when
// nobody receives the results any more. Closes the receiving side of
// `chunks` and the sending side of `results` when it ends.
void run_recognition(ChunkRecognizer& recognizer, ClosableQueue<Chunk>& chunks, ClosableQueue<ChunkResult>& results);

}  // namespace orlato
