#include "core/stt/local/chunk_recognizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/stt/local/language_table.h"
#include "core/stt/local/phantoms.h"

namespace orlato {
namespace {

std::optional<std::string> detected_language(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto language = reply.find("language");
    if (language == reply.end() || !language->is_string()) return std::nullopt;
    if (auto code = code_of(language->get_ref<const std::string&>())) return std::string(*code);
    return std::nullopt;
}

double language_probability(const nlohmann::json& reply, const std::string& code) {
    if (!reply.is_object()) return 0;
    auto table = reply.find("language_probabilities");
    if (table == reply.end() || !table->is_object()) return 0;
    auto value = table->find(code);
    if (value == table->end() || !value->is_number()) return 0;
    return value->get<double>();
}

std::uint32_t saturating_ms(std::chrono::steady_clock::duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (ms <= 0) return 0;
    constexpr auto k_max = std::numeric_limits<std::uint32_t>::max();
    return ms >= static_cast<long long>(k_max) ? k_max : static_cast<std::uint32_t>(ms);
}

}  // namespace

std::optional<std::string> LocalShared::last_language() const {
    std::lock_guard lock(m_lock);
    return m_last_language;
}

void LocalShared::set_last_language(std::string code) {
    std::lock_guard lock(m_lock);
    m_last_language = std::move(code);
}

ChunkRecognizer::ChunkRecognizer(std::shared_ptr<EngineExchange> exchange, std::shared_ptr<LocalShared> shared,
                                 const std::vector<std::string>& languages, std::string prompt)
    : m_exchange(std::move(exchange)),
      m_shared(std::move(shared)),
      m_kind(m_exchange->kind()),
      m_languages(primary_codes(languages)),
      m_prompt(std::move(prompt)) {
    if (m_languages.size() == 1) m_fixed_language = m_languages.front();
    if (auto last = m_shared->last_language(); last && is_users(*last)) m_previous_language = last;
}

bool ChunkRecognizer::is_users(std::string_view code) const {
    return std::find(m_languages.begin(), m_languages.end(), code) != m_languages.end();
}

Result<nlohmann::json> ChunkRecognizer::request(std::string_view language, ReplyMode mode, std::string_view wav) {
    const FieldContext context{m_kind, m_prompt, m_transcript, m_weak};
    return m_exchange->transcribe(request_fields(context, language, mode), wav);
}

Result<ChunkRecognizer::Choice> ChunkRecognizer::choose(std::string_view wav) {
    Choice choice;
    if (m_fixed_language && !m_weak) {
        auto reply = request(*m_fixed_language, ReplyMode::Text, wav);
        if (!reply) return std::unexpected(reply.error());
        choice.text = reply_text(*reply, false);
        choice.language = m_fixed_language;
        return choice;
    }
    if (m_fixed_language) {
        // A weak chunk is first heard without a language: a model told the
        // language tends to invent words of it where there are none.
        auto reply = request("auto", ReplyMode::Detect, wav);
        if (!reply) return std::unexpected(reply.error());
        choice.text = reply_text(*reply, true);
        choice.language = m_fixed_language;
        if (choice.text.empty()) {
            choice.empty_result = true;
            return choice;
        }
        if (detected_language(*reply) == m_fixed_language) return choice;
        if (m_kind == ExchangeKind::Llama) {
            choice.text.clear();
            choice.empty_result = true;
            return choice;
        }
        auto again = request(*m_fixed_language, ReplyMode::Detect, wav);
        if (!again) return std::unexpected(again.error());
        choice.text = reply_text(*again, true);
        return choice;
    }

    auto reply = request("auto", ReplyMode::Detect, wav);
    if (!reply) return std::unexpected(reply.error());
    choice.text = reply_text(*reply, m_weak);
    if (choice.text.empty()) {
        choice.empty_result = true;
        return choice;
    }
    const std::optional<std::string> detected = detected_language(*reply);
    if (m_languages.empty() || (detected && is_users(*detected))) {
        choice.language = detected;
        choice.confident = detected.has_value();
        return choice;
    }
    if (m_kind == ExchangeKind::Whisper) return choose_among_probabilities(wav);
    if (m_weak) {
        choice.text.clear();
        choice.empty_result = true;
    }
    return choice;
}

Result<ChunkRecognizer::Choice> ChunkRecognizer::choose_among_probabilities(std::string_view wav) {
    // The engine heard a language the user does not speak: ask for the
    // probability of each of the user's languages instead.
    const std::string asked = m_previous_language ? *m_previous_language : m_languages.front();
    auto reply = request(asked, ReplyMode::Probabilities, wav);
    if (!reply) return std::unexpected(reply.error());

    std::vector<std::pair<std::string, double>> ranked;
    for (const std::string& code : m_languages) ranked.emplace_back(code, language_probability(*reply, code));
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    Choice choice;
    choice.language = asked;
    std::optional<std::string> top;
    if (!ranked.empty() && ranked.front().second > 0) {
        top = ranked.front().first;
        const double best = ranked.front().second;
        choice.confident = std::all_of(ranked.begin() + 1, ranked.end(),
                                       [best](const auto& other) { return other.second * 10 <= best; });
        choice.language = top;
    }
    if (top && *top != asked) {
        auto again = request(*top, ReplyMode::Text, wav);
        if (!again) return std::unexpected(again.error());
        choice.text = reply_text(*again, m_weak);
    } else {
        choice.text = reply_text(*reply, m_weak);
    }
    return choice;
}

void ChunkRecognizer::settle(const std::string& code, std::size_t samples) {
    if (m_candidate && m_candidate->code == code) {
        m_candidate->chunks += 1;
        m_candidate->samples += samples;
    } else {
        m_candidate = Candidate{code, 1, samples};
    }
    if (m_candidate->chunks > 1 || m_candidate->samples >= k_settle_samples) m_fixed_language = code;
}

ChunkResult ChunkRecognizer::recognize(const Chunk& chunk) {
    const auto received = std::chrono::steady_clock::now();
    const std::uint64_t restarts_before = m_exchange->restarts();
    m_weak = chunk.weak;
    const std::string wav = chunk_wav(chunk.samples);

    auto choice = choose(wav);
    if (!choice) return std::unexpected(choice.error());

    std::string result;
    if (!choice->empty_result) {
        if (choice->language && choice->confident) settle(*choice->language, chunk.samples.size());
        const std::string& text = choice->text;
        const bool rejected = text.empty() || (chunk.weak && repeats(text, m_transcript)) ||
                              (chunk.quiet && closing(text));
        if (!rejected) {
            const bool spaced = !choice->language || !written_without_spaces(*choice->language);
            if (!m_transcript.empty() && spaced) result += ' ';
            result += text;
            m_transcript += result;
            m_previous_language = choice->language;
        }
    }

    if (m_previous_language && m_previous_language != m_shared->last_language()) {
        m_shared->set_last_language(*m_previous_language);
    }
    // A chunk that waited for a restart would hold the cuts back for this
    // dictation and the next, as if the new engine were that slow.
    if (chunk.samples.size() < k_latency_chunk_limit && m_exchange->restarts() == restarts_before) {
        m_shared->last_latency_ms = saturating_ms(std::chrono::steady_clock::now() - received);
    }
    if (!chunk.weak && !result.empty()) {
        const std::uint32_t current = m_shared->typical_level;
        const double old = current == 0 ? chunk.level : static_cast<double>(current);
        const double learned = std::round(old + (chunk.level - old) * 0.25);
        const double clamped = std::clamp(learned, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
        m_shared->typical_level = static_cast<std::uint32_t>(clamped);
    }
    return result;
}

void run_recognition(ChunkRecognizer& recognizer, ClosableQueue<Chunk>& chunks, ClosableQueue<ChunkResult>& results) {
    while (std::optional<Chunk> chunk = chunks.receive()) {
        ChunkResult result = recognizer.recognize(*chunk);
        const bool failed = !result.has_value();
        if (!results.send(std::move(result)) || failed) break;
    }
    chunks.close_receiving();
    results.close_sending();
}

}  // namespace orlato
