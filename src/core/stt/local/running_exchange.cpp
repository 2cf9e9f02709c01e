#include "core/stt/local/running_exchange.h"

#include <algorithm>
#include <atomic>

#include "base/log.h"

namespace orlato {
namespace {

constexpr std::size_t k_wav_header_bytes = 44;

std::size_t audio_bytes(std::size_t wav_bytes) {
    return wav_bytes > k_wav_header_bytes ? wav_bytes - k_wav_header_bytes : 0;
}

class RunningExchange final : public EngineExchange {
public:
    explicit RunningExchange(std::shared_ptr<EngineLink> link)
        : m_link(std::move(link)), m_kind(m_link->is_llama() ? ExchangeKind::Llama : ExchangeKind::Whisper) {}

    ExchangeKind kind() const override { return m_kind; }

    Status prepare() override { return m_link->prepare(); }
    std::uint64_t restarts() const override { return m_restarts.load(); }

    Result<nlohmann::json> transcribe(const FormFields& fields, std::string_view wav) override {
        auto connection = m_link->connect();
        if (!connection) return std::unexpected(connection.error());
        const auto limit = answer_limit(wav.size(), m_link->timings());
        auto reply = m_link->send(*connection, call_for(*connection, fields, wav), limit);
        if (!reply && reply.error().failure == RequestFailure::NoAnswer) {
            auto again = send_again(*connection, fields, wav, limit);
            if (!again) return std::unexpected(again.error());
            reply = std::move(*again);
        }
        if (!reply) return std::unexpected(engine_failure(reply.error().error.text));
        auto answer = m_kind == ExchangeKind::Llama ? read_llama_answer(reply->status, reply->body)
                                                    : read_whisper_answer(reply->status, reply->body);
        if (answer) m_link->mark_used();
        return answer;
    }

private:
    EngineCall call_for(const EngineConnection& connection, const FormFields& fields, std::string_view wav) const {
        return m_kind == ExchangeKind::Llama ? llama_transcription_call(fields, wav, connection.key.value_or(""))
                                             : whisper_call(fields, wav, connection.key.value_or(""));
    }

    // The server hung: a new one gets the same audio, once. The llama key is
    // new with every start, so the request is built again.
    Result<std::expected<HttpReply, EngineRequestError>> send_again(const EngineConnection& hung,
                                                                    const FormFields& fields, std::string_view wav,
                                                                    std::chrono::milliseconds limit) {
        const std::string within = seconds_text(limit);
        log("the local engine did not answer within " + within + "; restarting it");
        auto fresh = m_link->restart(hung);
        if (!fresh) {
            log("restarting the local engine failed: " + fresh.error().text);
            return std::unexpected(fresh.error());
        }
        ++m_restarts;
        log("the local engine was restarted; sending its " + seconds_text(wav_duration(wav.size())) +
            " of speech again");
        auto reply = m_link->send(*fresh, call_for(*fresh, fields, wav), limit);
        if (reply) {
            log("the local engine answered after its restart");
            return reply;
        }
        if (reply.error().failure == RequestFailure::NoAnswer) {
            log("the local engine did not answer after its restart either");
            return std::unexpected(engine_failure("it did not answer within " + within + ", not even after a restart"));
        }
        log("the local engine failed after its restart: " + reply.error().error.text);
        return reply;
    }

    std::shared_ptr<EngineLink> m_link;
    ExchangeKind m_kind;
    std::atomic<std::uint64_t> m_restarts{0};
};

class LocalEngineLink final : public EngineLink {
public:
    explicit LocalEngineLink(std::shared_ptr<LocalEngine> engine) : m_engine(std::move(engine)) {}

    bool is_llama() const override { return m_engine->is_llama(); }
    const EngineTimings& timings() const override { return m_engine->timings(); }

    Status prepare() override {
        auto connection = m_engine->ensure_running(EngineUse::Prepare);
        if (!connection) return std::unexpected(connection.error());
        return {};
    }

    Result<EngineConnection> connect() override { return m_engine->ensure_running(EngineUse::Request); }

    std::expected<HttpReply, EngineRequestError> send(const EngineConnection& connection, const EngineCall& call,
                                                      std::chrono::milliseconds limit) override {
        return send_engine_request(connection.address, call.request_line, call.headers, call.body, limit);
    }

    Result<EngineConnection> restart(const EngineConnection& hung) override { return m_engine->restart_hung(hung); }

    void mark_used() override { m_engine->mark_used(); }

private:
    std::shared_ptr<LocalEngine> m_engine;
};

}  // namespace

std::chrono::milliseconds wav_duration(std::size_t wav_bytes) {
    // 32 bytes per millisecond at 16 kHz, 16 bits, mono.
    return std::chrono::milliseconds((audio_bytes(wav_bytes) + 31) / 32);
}

std::chrono::milliseconds answer_limit(std::size_t wav_bytes, const EngineTimings& timings) {
    const std::uint64_t seconds = (audio_bytes(wav_bytes) + k_wav_bytes_per_second - 1) / k_wav_bytes_per_second;
    return timings.answer_base + std::chrono::milliseconds(seconds * timings.answer_per_audio * 1000);
}

std::shared_ptr<EngineExchange> exchange_over(std::shared_ptr<EngineLink> link) {
    return std::make_shared<RunningExchange>(std::move(link));
}

std::shared_ptr<EngineLink> link_to(std::shared_ptr<LocalEngine> engine) {
    return std::make_shared<LocalEngineLink>(std::move(engine));
}

std::shared_ptr<EngineExchange> exchange_with(std::shared_ptr<LocalEngine> engine) {
    return exchange_over(link_to(std::move(engine)));
}

}  // namespace orlato
