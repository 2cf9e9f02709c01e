#include "core/audio/microphone_stream.h"

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/sound_player.h"

namespace orlato {
namespace {

constexpr std::chrono::milliseconds k_wait_slice{200};
// 25 waits of 200 ms: five seconds without a packet.
constexpr unsigned k_max_timeouts = 25;

Error capture_error(Error error) {
    return with_kind(std::move(error), ErrorKind::Capture);
}

}  // namespace

Result<std::unique_ptr<CaptureDevice>> open_capture(CaptureBackend& backend, std::string_view chosen_id,
                                                    CapturePurpose purpose, const AudioLog& log) {
    auto choice = backend.find_device(chosen_id);
    if (!choice) return std::unexpected(choice.error());
    if (choice->chosen_missing) {
        constexpr std::string_view k_line = "the chosen microphone is not connected; using the default one";
        if (log)
            log(k_line);
        else
            orlato::log(k_line);
    }
    return backend.open_device(*choice, purpose);
}

Result<std::unique_ptr<MicrophoneStream>> MicrophoneStream::open(MicrophoneKeeper& keeper,
                                                                 CaptureSession& session) {
    MicrophoneKeeper::Taken taken = keeper.take_kept();
    std::unique_ptr<CaptureDevice> device = std::move(taken.device);
    if (device) {
        if (auto started = device->start(); started) {
            keeper.report_taken(device->id());
        } else {
            keeper.write_log("the microphone that was kept ready did not start; opening it again: " +
                             started.error().text);
            device.reset();
        }
    }
    if (!device) {
        auto opened = open_capture(keeper.backend(), taken.chosen_id, CapturePurpose::Dictation,
                                   [&keeper](std::string_view line) { keeper.write_log(line); });
        if (!opened) return std::unexpected(capture_error(opened.error()));
        if (auto started = (*opened)->start(); !started)
            return std::unexpected(capture_error(started.error()));
        device = std::move(*opened);
    }
    return std::unique_ptr<MicrophoneStream>(
        new MicrophoneStream(std::move(device), &keeper, taken.generation, session,
                             [&keeper](std::string_view line) { keeper.write_log(line); }));
}

Result<std::unique_ptr<MicrophoneStream>> MicrophoneStream::open_direct(CaptureBackend& backend,
                                                                        std::string_view chosen_id,
                                                                        CapturePurpose purpose,
                                                                        CaptureSession& session,
                                                                        AudioLog log) {
    auto opened = open_capture(backend, chosen_id, purpose, log);
    if (!opened) return std::unexpected(capture_error(opened.error()));
    if (auto started = (*opened)->start(); !started) return std::unexpected(capture_error(started.error()));
    return std::unique_ptr<MicrophoneStream>(
        new MicrophoneStream(std::move(*opened), nullptr, 0, session, std::move(log)));
}

MicrophoneStream::MicrophoneStream(std::unique_ptr<CaptureDevice> device, MicrophoneKeeper* keeper,
                                   std::uint64_t generation, CaptureSession& session, AudioLog log)
    : m_device(std::move(device)),
      m_keeper(keeper),
      m_generation(generation),
      m_session(session),
      m_log(std::move(log)),
      m_rate(m_device->rate()),
      m_silence(session.stop_after_silence) {}

MicrophoneStream::~MicrophoneStream() {
    // A stream that failed has a device in an unknown state: it is closed,
    // never kept. One dropped without reaching its end goes back as usual.
    if (m_error) return;
    release();
}

Result<std::size_t> MicrophoneStream::read(std::span<std::int16_t> buffer) {
    if (m_error) {
        if (queued() > 0 && !buffer.empty()) return hand_out(buffer, std::min(buffer.size(), queued()));
        return std::unexpected(*m_error);
    }
    if (m_ended || buffer.empty()) return 0;
    const std::size_t count = buffer.size();
    unsigned timeouts = 0;
    for (;;) {
        if (m_session.stop_requested.load()) {
            if (!m_device_stopped) {
                if (auto stopped = m_device->stop(); !stopped) return failed(stopped.error());
                m_device_stopped = true;
            }
            // What was captured before the stop still belongs to the dictation.
            while (queued() < count) {
                auto packet = read_packet();
                if (!packet) return failed_after_queued(buffer, packet.error());
                if (!*packet) break;
            }
            const std::size_t handed = hand_out(buffer, std::min(count, queued()));
            if (handed == 0) finish();
            return handed;
        }
        if (queued() >= count) return hand_out(buffer, count);
        auto packet = read_packet();
        if (!packet) return failed_after_queued(buffer, packet.error());
        if (*packet) continue;
        if (queued() > 0) return hand_out(buffer, queued());
        auto waited = m_device->wait(k_wait_slice);
        if (!waited) return failed(waited.error());
        if (*waited == WaitResult::Signalled) {
            timeouts = 0;
        } else if (++timeouts >= k_max_timeouts) {
            return failed(Error{ErrorKind::Capture, "the microphone stopped delivering audio"});
        }
    }
}

Result<bool> MicrophoneStream::read_packet() {
    if (m_head > 0) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    return m_device->read_packet(m_queue);
}

std::size_t MicrophoneStream::hand_out(std::span<std::int16_t> buffer, std::size_t count) {
    const auto first = m_queue.begin() + static_cast<std::ptrdiff_t>(m_head);
    std::copy(first, first + static_cast<std::ptrdiff_t>(count), buffer.begin());
    m_head += count;
    const std::span<const std::int16_t> block(buffer.data(), count);
    m_session.levels.record_block(block);
    if (m_silence.feed(block, m_session.key_held.load()) && !m_session.stop_requested.load()) {
        m_session.stop_requested.store(true);
        m_limit_reached = true;
    }
    return count;
}

Result<std::size_t> MicrophoneStream::failed_after_queued(std::span<std::int16_t> buffer, Error error) {
    auto failure = failed(std::move(error));
    // Audio captured before the device failed is handed out first (the
    // error comes at the next read): it is speech the dictation still wants.
    if (queued() > 0) return hand_out(buffer, std::min(buffer.size(), queued()));
    return failure;
}

std::unexpected<Error> MicrophoneStream::failed(Error error) {
    m_error = capture_error(std::move(error));
    m_device.reset();
    return std::unexpected(*m_error);
}

void MicrophoneStream::release() {
    if (!m_device) return;
    std::unique_ptr<CaptureDevice> device = std::move(m_device);
    Status halted = device->stop();
    if (halted) halted = device->reset();
    if (!halted) {
        write_log("the microphone is not kept ready: " + halted.error().text);
        device.reset();
        if (m_keeper) m_keeper->wake();
        return;
    }
    if (m_keeper) m_keeper->give_back(std::move(device), m_generation);
    // Without a keeper the device closes here.
}

void MicrophoneStream::finish() {
    m_ended = true;
    release();
    if (m_limit_reached && !m_session.silence_stopped.exchange(true)) {
        write_log("nothing was said for " + std::to_string(m_session.stop_after_silence) +
                  " min: the dictation has ended");
        if (m_session.stop_sound && m_session.sounds) m_session.sounds->play(Sound::Stop);
    }
}

void MicrophoneStream::write_log(std::string_view line) const {
    if (m_log)
        m_log(line);
    else
        log(line);
}

}  // namespace orlato
