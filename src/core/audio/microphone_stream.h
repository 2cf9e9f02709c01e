#pragma once
// One dictation's reader of the microphone. It takes the kept device from the
// keeper (or opens the microphone), hands out blocks of samples, keeps the
// session's level records and ends the dictation after the configured time
// without speech. When the stream ends, the device goes back to the keeper.
//
// A stream is used by one thread (the dictation's). The session it was opened
// with must outlive it; the host may set the session's flags at any time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/audio/capture_session.h"
#include "core/audio/silence_limit.h"
#include "platform/audio_capture.h"

namespace orlato {

class MicrophoneKeeper;

using AudioLog = std::function<void(std::string_view)>;

// Finds the chosen microphone (logging "the chosen microphone is not
// connected; using the default one" when it is missing) and opens it, not
// started.
Result<std::unique_ptr<CaptureDevice>> open_capture(CaptureBackend& backend, std::string_view chosen_id,
                                                    CapturePurpose purpose, const AudioLog& log);

class MicrophoneStream {
public:
    // A dictation's stream, started: the kept device when there is a current
    // one, else the microphone opened afresh. Errors have the Capture kind.
    static Result<std::unique_ptr<MicrophoneStream>> open(MicrophoneKeeper& keeper, CaptureSession& session);
    // A stream over a microphone opened directly, never kept: for voice memos
    // and the `mic` tool. Errors have the Capture kind.
    static Result<std::unique_ptr<MicrophoneStream>> open_direct(CaptureBackend& backend,
                                                                 std::string_view chosen_id,
                                                                 CapturePurpose purpose,
                                                                 CaptureSession& session, AudioLog log = {});

    // Releases the device if the stream did not end by itself.
    ~MicrophoneStream();
    MicrophoneStream(const MicrophoneStream&) = delete;
    MicrophoneStream& operator=(const MicrophoneStream&) = delete;

    // Fills at most buffer.size() samples (dictations use 1,600) and returns
    // how many; blocks until at least one is there. 0 means the stream has
    // ended (a stop was requested or the silence limit was reached) and the
    // device has been released. A device that delivers nothing for 5 seconds
    // gives "the microphone stopped delivering audio". When the device
    // fails, the samples it captured before come out first, then the error
    // (Capture kind) on every later call.
    Result<std::size_t> read(std::span<std::int16_t> buffer);

    // Samples per second of the device.
    std::uint32_t rate() const { return m_rate; }

private:
    MicrophoneStream(std::unique_ptr<CaptureDevice> device, MicrophoneKeeper* keeper,
                     std::uint64_t generation, CaptureSession& session, AudioLog log);

    std::size_t queued() const { return m_queue.size() - m_head; }
    std::size_t hand_out(std::span<std::int16_t> buffer, std::size_t count);
    Result<bool> read_packet();
    std::unexpected<Error> failed(Error error);
    Result<std::size_t> failed_after_queued(std::span<std::int16_t> buffer, Error error);
    void release();
    void finish();
    void write_log(std::string_view line) const;

    std::unique_ptr<CaptureDevice> m_device;
    MicrophoneKeeper* m_keeper;
    std::uint64_t m_generation;
    CaptureSession& m_session;
    AudioLog m_log;
    std::uint32_t m_rate;

    std::vector<std::int16_t> m_queue;
    std::size_t m_head = 0;
    SilenceLimit m_silence;
    bool m_limit_reached = false;
    bool m_device_stopped = false;
    bool m_ended = false;
    std::optional<Error> m_error;
};

}  // namespace orlato
