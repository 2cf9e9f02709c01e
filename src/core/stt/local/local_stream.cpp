#include "core/stt/local/local_stream.h"

#include <system_error>

#include "base/text.h"
#include "base/thread_name.h"
#include "core/audio/wav.h"
#include "core/stt/local/phantoms.h"

namespace orlato {
namespace {

Error stopped_early() { return engine_failure("recognition stopped early"); }

class ChunkedStream final : public RecognitionStream {
public:
    ChunkedStream(std::shared_ptr<ClosableQueue<Chunk>> chunks, std::shared_ptr<ClosableQueue<ChunkResult>> results,
                 std::shared_ptr<LocalShared> shared, bool llama)
        : m_chunks(std::move(chunks)), m_results(std::move(results)), m_shared(std::move(shared)), m_llama(llama) {}

    ~ChunkedStream() override {
        // The recognition thread ends after the chunk in hand; nobody waits for it here.
        m_chunks->close_sending();
        m_results->close_receiving();
    }

    Result<std::optional<TranscriptEvent>> feed(std::span<const std::int16_t> samples) override {
        std::string kept;
        if (m_pending > 0) {
            std::optional<ChunkResult> result;
            switch (m_results->try_receive(result)) {
                case ClosableQueue<ChunkResult>::Poll::Value:
                    --m_pending;
                    if (!result->has_value()) return std::unexpected(result->error());
                    kept = std::move(**result);
                    break;
                case ClosableQueue<ChunkResult>::Poll::Closed:
                    return std::unexpected(stopped_early());
                case ClosableQueue<ChunkResult>::Poll::Empty:
                    break;
            }
        }
        const bool cut_allowed = m_llama ? m_pauses.held_samples() + samples.size() >= k_llama_cut_samples
                                         : m_pending == 0 && m_shared->last_latency_ms <= k_keeping_up_ms;
        if (auto chunk = m_pauses.push(samples, cut_allowed, m_shared->typical_level)) send(std::move(*chunk));
        if (kept.empty()) return std::optional<TranscriptEvent>{};
        return std::optional<TranscriptEvent>{TranscriptEvent{std::move(kept), true}};
    }

    Status finish(const EventSink& on_event) override {
        if (auto chunk = m_pauses.flush(m_shared->typical_level)) send(std::move(*chunk));
        m_chunks->close_sending();
        while (m_pending > 0) {
            std::optional<ChunkResult> result = m_results->receive();
            if (!result) return std::unexpected(stopped_early());
            --m_pending;
            if (!result->has_value()) return std::unexpected(result->error());
            if ((*result)->empty()) continue;
            if (auto delivered = on_event(TranscriptEvent{std::move(**result), true}); !delivered) return delivered;
        }
        return {};
    }

    std::optional<std::string> take_partial() override { return std::nullopt; }

private:
    void send(Chunk chunk) {
        // A send fails only after the thread ended with an error, which then
        // waits in the results; counting the chunk makes the next poll find it.
        m_chunks->send(std::move(chunk));
        ++m_pending;
    }

    std::shared_ptr<ClosableQueue<Chunk>> m_chunks;
    std::shared_ptr<ClosableQueue<ChunkResult>> m_results;
    std::shared_ptr<LocalShared> m_shared;
    bool m_llama;
    std::size_t m_pending = 0;
    PauseDetector m_pauses;
};

class WholeDictationStream final : public RecognitionStream {
public:
    WholeDictationStream(ParakeetLauncher launcher, std::filesystem::path wav)
        : m_launcher(std::move(launcher)), m_wav(std::move(wav)) {}

    Result<std::optional<TranscriptEvent>> feed(std::span<const std::int16_t> samples) override {
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
        return std::optional<TranscriptEvent>{};
    }

    Status finish(const EventSink& on_event) override {
        if (m_samples.size() < k_min_rest_samples) return {};
        const std::optional<Analysis> speech = analyse(m_samples);
        if (!speech) return {};
        std::span<const std::int16_t> part = m_samples;
        if (speech->start < speech->end && speech->end <= m_samples.size()) {
            part = part.subspan(speech->start, speech->end - speech->start);
        }
        if (auto written = write_wav(m_wav, part, 16000); !written) {
            return std::unexpected(engine_failure(written.error().text));
        }
        Result<ProgramRun> run = m_launcher(m_wav);
        std::error_code ignored;
        std::filesystem::remove(m_wav, ignored);
        if (!run) return std::unexpected(engine_failure(run.error().text));
        if (!run->succeeded) return std::unexpected(engine_failure(parakeet_failure_reason(run->standard_error)));
        std::string text = parakeet_text(run->standard_output);
        if (text.empty()) return {};
        return on_event(TranscriptEvent{std::move(text), true});
    }

    std::optional<std::string> take_partial() override { return std::nullopt; }

private:
    ParakeetLauncher m_launcher;
    std::filesystem::path m_wav;
    std::vector<std::int16_t> m_samples;
};

}  // namespace

WorkerKeeper::~WorkerKeeper() {
    std::lock_guard lock(m_lock);
    for (Worker& worker : m_workers) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

void WorkerKeeper::join_finished() {
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.done->load()) return false;
        if (worker.thread.joinable()) worker.thread.join();
        return true;
    });
}

Status WorkerKeeper::start(std::string name, std::function<void()> work) {
    std::lock_guard lock(m_lock);
    join_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([name = std::move(name), work = std::move(work), done] {
            set_current_thread_name(name);
            work();
            done->store(true);
        });
        m_workers.push_back(Worker{std::move(thread), std::move(done)});
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

Result<std::unique_ptr<RecognitionStream>> start_chunked_stream(std::shared_ptr<EngineExchange> exchange,
                                                                std::shared_ptr<LocalShared> shared,
                                                                const std::vector<std::string>& languages,
                                                                std::string prompt,
                                                                const std::shared_ptr<WorkerKeeper>& workers) {
    const bool llama = exchange->kind() == ExchangeKind::Llama;
    auto recognizer = std::make_shared<ChunkRecognizer>(std::move(exchange), shared, languages, std::move(prompt));
    auto chunks = std::make_shared<ClosableQueue<Chunk>>();
    auto results = std::make_shared<ClosableQueue<ChunkResult>>();
    auto started = workers->start("orlato-local-stt", [recognizer, chunks, results] {
        run_recognition(*recognizer, *chunks, *results);
    });
    if (!started) {
        return fail("starting the recognition thread failed: " + started.error().text, ErrorKind::Transcription);
    }
    return std::make_unique<ChunkedStream>(std::move(chunks), std::move(results), std::move(shared), llama);
}

std::unique_ptr<RecognitionStream> make_whole_dictation_stream(ParakeetLauncher launcher,
                                                              std::filesystem::path temporary_wav) {
    return std::make_unique<WholeDictationStream>(std::move(launcher), std::move(temporary_wav));
}

std::string parakeet_text(std::string_view standard_output) {
    std::string joined;
    for (std::string_view line : split(standard_output, '\n')) {
        line = trim_ascii(line);
        if (line.empty() || line.starts_with("Processing audio") || line.starts_with("parakeet_")) continue;
        if (!joined.empty()) joined += ' ';
        joined += line;
    }
    return clean_text(joined);
}

std::string parakeet_failure_reason(std::string_view standard_error) {
    std::string_view last;
    for (std::string_view line : split(standard_error, '\n')) {
        line = trim_ascii(line);
        if (!line.empty()) last = line;
    }
    return last.empty() ? std::string("it stopped without saying why") : std::string(last);
}

}  // namespace orlato
