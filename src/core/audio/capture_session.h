#pragma once
// What a dictation shares with its microphone stream: the flags the host and
// the session set while the stream reads, and the level records the host
// reads. The session owns it and keeps it alive longer than the stream.

#include <atomic>
#include <cstdint>

#include "core/audio/silence_limit.h"

namespace orlato {

class SoundPlayer;

struct CaptureSession {
    // Set to end the recording: the stream hands out what it has buffered,
    // then returns 0. The stream sets it too when the silence limit is reached.
    std::atomic<bool> stop_requested{false};
    // While set, silence never ends the dictation (the start key is held).
    std::atomic<bool> key_held{false};
    // Set once by the stream when the silence limit ended the dictation.
    std::atomic<bool> silence_stopped{false};
    // Set by the host together with stop_requested when the user cancels: a
    // memo then keeps nothing.
    std::atomic<bool> cancelled{false};

    // Minutes without speech that end the dictation; 0 means no limit.
    std::uint32_t stop_after_silence = 30;
    // Whether the stop sound plays when silence ends the dictation, and on
    // which player (none: no sound).
    bool stop_sound = false;
    SoundPlayer* sounds = nullptr;

    InputLevels levels;
};

}  // namespace orlato
