#include "core/audio/sound_player.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "base/thread_name.h"

namespace orlato {

struct SoundPlayer::Speakers {
    std::unique_ptr<SpeakerStream> stream;
    std::vector<std::int16_t> ready;
    std::vector<std::int16_t> stop;
    bool started = false;
    Clock::time_point playing_until;
    Clock::time_point keep_until;
};

SoundPlayer::SoundPlayer(std::unique_ptr<SpeakerOutput> output, SoundMode mode, SoundPlayerOptions options)
    : m_output(std::move(output)), m_mode(mode), m_options(std::move(options)) {}

SoundPlayer::~SoundPlayer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void SoundPlayer::play(Sound sound) {
    if (m_mode == SoundMode::Silent) return;
    std::unique_lock lock(m_mutex);
    if (!m_thread_tried) {
        m_thread_tried = true;
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            lock.unlock();
            write_log(std::string("no thread for sounds: ") + e.what());
            return;
        }
    }
    if (!m_thread.joinable()) return;
    m_request = sound;
    lock.unlock();
    m_wake.notify_one();
}

void SoundPlayer::run() {
    set_current_thread_name("orlato-sound");
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_quit) break;
        if (m_request) {
            const Sound sound = *m_request;
            m_request.reset();
            lock.unlock();
            handle(sound);
            lock.lock();
            continue;
        }
        if (!m_speakers) {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point keep_until = m_speakers->keep_until;
        if (m_wake.wait_until(lock, keep_until) == std::cv_status::timeout && !m_request && !m_quit) {
            lock.unlock();
            close_speakers();
            lock.lock();
        }
    }
    lock.unlock();
    close_speakers();
}

void SoundPlayer::handle(Sound sound) {
    // A ready sound or a warm-up follows the user to a new default device;
    // the stop sound plays where the ready sound did.
    if (m_speakers && sound != Sound::Stop) {
        auto current = m_output->default_endpoint_id();
        if (!current || *current != m_speakers->stream->endpoint_id()) close_speakers();
    }
    Status played;
    if (m_speakers) {
        played = play_on_open(sound);
        if (!played) {
            // Speakers that were open may have gone stale (a device reset,
            // the audio service restarted): open them anew once.
            close_speakers();
            played = open_speakers();
            if (played) played = play_on_open(sound);
        }
    } else {
        played = open_speakers();
        if (played) played = play_on_open(sound);
    }
    if (!played) {
        close_speakers();
        if (!m_last_failed) write_log("could not play a sound: " + played.error().text);
        m_last_failed = true;
        return;
    }
    m_last_failed = false;
}

Status SoundPlayer::open_speakers() {
    auto stream = m_output->open();
    if (!stream) return std::unexpected(stream.error());
    auto speakers = std::make_unique<Speakers>();
    const std::uint32_t rate = (*stream)->rate();
    speakers->stream = std::move(*stream);
    speakers->ready = synthesize_sound(Sound::Ready, rate);
    speakers->stop = synthesize_sound(Sound::Stop, rate);
    speakers->playing_until = speakers->keep_until = Clock::now();
    m_speakers = std::move(speakers);
    return {};
}

Status SoundPlayer::play_on_open(Sound sound) {
    Speakers& speakers = *m_speakers;
    SpeakerStream& stream = *speakers.stream;
    if (sound != Sound::WarmUp) {
        if (speakers.started && speakers.playing_until > Clock::now()) {
            // The previous sound is still playing: cut it so that this one
            // starts from its beginning now, not after the rest of the other.
            if (auto stopped = stream.stop(); !stopped) return stopped;
            speakers.started = false;
            if (auto flushed = stream.flush(); !flushed) return flushed;
        }
        const std::vector<std::int16_t>& samples = sound == Sound::Ready ? speakers.ready : speakers.stop;
        auto padding = stream.padding();
        if (!padding) return std::unexpected(padding.error());
        const std::uint32_t room = stream.buffer_frames() - std::min(*padding, stream.buffer_frames());
        const std::size_t frames = std::min<std::size_t>(room, samples.size());
        if (frames > 0) {
            if (auto written = stream.write(std::span(samples.data(), frames)); !written) return written;
            speakers.playing_until =
                Clock::now() + std::chrono::microseconds(frames * 1'000'000 / std::max(stream.rate(), 1u));
        }
    }
    if (!speakers.started) {
        if (auto started = stream.start(); !started) return started;
        speakers.started = true;
    }
    speakers.keep_until =
        Clock::now() + (sound == Sound::Stop ? m_options.keep_after_stop : m_options.keep_after_ready);
    return {};
}

void SoundPlayer::close_speakers() {
    if (!m_speakers) return;
    // Stopping before release is a courtesy to the device; a failure here
    // changes nothing, the stream is released either way.
    if (m_speakers->started) (void)m_speakers->stream->stop();
    m_speakers.reset();
}

void SoundPlayer::write_log(std::string_view line) const {
    if (m_options.log)
        m_options.log(line);
    else
        log(line);
}

}  // namespace orlato
