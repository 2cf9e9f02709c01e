#pragma once
// A stand-in engine exchange for the recognizer's tests: answers each request
// with the next reply of its script and records the fields it was sent. A test may
// hold the answers back to see what the stream does while a chunk is pending.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/stt/local/engine_exchange.h"

namespace orlato::testing_support {

class ScriptedExchange final : public EngineExchange {
public:
    explicit ScriptedExchange(ExchangeKind kind = ExchangeKind::Whisper) : m_kind(kind) {}

    ExchangeKind kind() const override { return m_kind; }
    Status prepare() override { return {}; }

    Result<nlohmann::json> transcribe(const FormFields& fields, std::string_view wav) override {
        std::unique_lock lock(m_lock);
        std::string line;
        for (const FormField& field : fields) line += field.name + "=" + field.value + ";";
        m_requests.push_back(line);
        m_wav_sizes.push_back(wav.size());
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        if (m_replies.empty()) return std::unexpected(engine_failure("no reply scripted"));
        Result<nlohmann::json> reply = std::move(m_replies.front());
        m_replies.pop_front();
        if (m_restarted.front()) ++m_restarts;
        m_restarted.pop_front();
        return reply;
    }
    std::uint64_t restarts() const override { return m_restarts.load(); }

    void reply(nlohmann::json json) { add(std::move(json)); }
    void reply_text(std::string text, std::string language = "") {
        nlohmann::json json = {{"text", std::move(text)}};
        if (!language.empty()) json["language"] = std::move(language);
        add(std::move(json));
    }
    void reply_error(std::string reason) { add(std::unexpected(engine_failure(reason))); }
    // An answer that came only after the exchange restarted a hung engine.
    void reply_after_restart(std::string text) { add(nlohmann::json{{"text", std::move(text)}}, true); }

    // While closed, requests wait before they are answered.
    void set_open(bool open) {
        std::lock_guard lock(m_lock);
        m_open = open;
        m_changed.notify_all();
    }
    void wait_for_requests(std::size_t count) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_requests.size() >= count; });
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(m_lock);
        return m_requests;
    }
    std::vector<std::size_t> wav_sizes() {
        std::lock_guard lock(m_lock);
        return m_wav_sizes;
    }

private:
    void add(Result<nlohmann::json> reply, bool restarted = false) {
        std::lock_guard lock(m_lock);
        m_replies.push_back(std::move(reply));
        m_restarted.push_back(restarted);
    }

    ExchangeKind m_kind;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    std::deque<Result<nlohmann::json>> m_replies;
    std::deque<bool> m_restarted;
    std::atomic<std::uint64_t> m_restarts{0};
    std::vector<std::string> m_requests;
    std::vector<std::size_t> m_wav_sizes;
};

// The field lines ScriptedExchange records, for the requests a test expects.
inline std::string text_request(std::string_view language, std::string_view prompt = "") {
    std::string line = "response_format=json;temperature=0.0;language=" + std::string(language) + ";";
    if (!prompt.empty()) line += "prompt=" + std::string(prompt) + ";";
    return line;
}
inline std::string detect_request(std::string_view language, std::string_view prompt = "") {
    std::string line = "response_format=verbose_json;temperature=0.0;language=" + std::string(language) +
                       ";no_language_probabilities=true;";
    if (!prompt.empty()) line += "prompt=" + std::string(prompt) + ";";
    return line;
}
inline std::string probabilities_request(std::string_view language, std::string_view prompt = "") {
    std::string line = "response_format=verbose_json;temperature=0.0;language=" + std::string(language) + ";";
    if (!prompt.empty()) line += "prompt=" + std::string(prompt) + ";";
    return line;
}

}  // namespace orlato::testing_support
