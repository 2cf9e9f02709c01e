#pragma once
// The streams of the local provider.
//
// The chunked form cuts the audio into chunks at the speaker's pauses and
// hands them to its recognition thread "orlato-local-stt"; `feed` never waits
// for the engine, it only copies, measures levels and polls one result.
// Chunks are cut only while the engine keeps up (nothing pending and the
// last answer within 1.5 seconds; for a llama engine only once two minutes
// are held), so a slow PC sends fewer, longer chunks.
//
// The whole-dictation form keeps all audio and transcribes it at the end
// with a command-line program (the Parakeet model).
//
// A stream is used by the session's thread alone. Threads are started through
// a WorkerKeeper that the provider owns, so that dropping a stream never waits
// for a request in flight, and every thread is still joined.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/stt/local/chunk_recognizer.h"
#include "core/stt/local/pauses.h"
#include "core/stt/speech.h"

namespace orlato {

// Owns the threads of a provider: starts each under its name, joins those
// that have finished whenever a new one starts, and joins the rest when it is
// destroyed. Any thread.
class WorkerKeeper {
public:
    WorkerKeeper() = default;
    WorkerKeeper(const WorkerKeeper&) = delete;
    WorkerKeeper& operator=(const WorkerKeeper&) = delete;
    ~WorkerKeeper();

    // Starts `work` on a new thread named `name`. Error: the system's reason
    // when the thread cannot be created.
    Status start(std::string name, std::function<void()> work);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void join_finished();

    std::mutex m_lock;
    std::vector<Worker> m_workers;
};

// The audio for a llama engine is not cut before this much is held (120
// seconds): each request costs it a long start, so long chunks serve it best.
inline constexpr std::size_t k_llama_cut_samples = 1920000;
// The engine keeps up when its last short chunk took at most this long.
inline constexpr std::uint32_t k_keeping_up_ms = 1500;

// Starts the recognition thread and returns the chunked stream. Error:
// Transcription "starting the recognition thread failed: " + reason.
Result<std::unique_ptr<RecognitionStream>> start_chunked_stream(std::shared_ptr<EngineExchange> exchange,
                                                                std::shared_ptr<LocalShared> shared,
                                                                const std::vector<std::string>& languages,
                                                                std::string prompt,
                                                                const std::shared_ptr<WorkerKeeper>& workers);

// What a finished command-line run gave back.
struct ProgramRun {
    bool succeeded = false;  // it ran and exited with status 0
    std::string standard_output;
    std::string standard_error;
};

// Runs the Parakeet program on a WAV file and waits for it. Error: the reason
// it could not be run at all.
using ParakeetLauncher = std::function<Result<ProgramRun>(const std::filesystem::path& wav)>;

// The whole-dictation stream: collects every sample; `finish` transcribes the
// speech of the whole dictation with the launcher and hands over one final.
// `temporary_wav` names the file the samples are written to for the program.
std::unique_ptr<RecognitionStream> make_whole_dictation_stream(ParakeetLauncher launcher,
                                                              std::filesystem::path temporary_wav);

// The text of the program's standard output: its lines trimmed, without empty
// ones and those beginning "Processing audio" or "parakeet_", joined with
// single spaces and cleaned of invented sound descriptions.
std::string parakeet_text(std::string_view standard_output);

// The reason of a failed run: the last non-empty line of its error output,
// trimmed, or "it stopped without saying why".
std::string parakeet_failure_reason(std::string_view standard_error);

}  // namespace orlato
