#pragma once
// The default output device, for the ready and stop sounds. The adapter opens
// a shared-mode stereo 16-bit stream at the device's own rate; the sound
// thread of core/audio/sound_player.h decides when to open, play, empty and
// close it. Used only by that thread.
//
// Errors are the step's words + " failed: " + the system's reason, the steps
// being "finding the speakers", "opening the speakers", "asking for the format
// of the speakers", "configuring the speakers", "sizing the stream to the
// speakers", "setting up the speakers", "starting the speakers", "stopping the
// speakers", "emptying the speakers", "asking how much the speakers have
// left", "getting room for a sound" and "handing a sound to the speakers".

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace orlato {

// One open output stream, stopped when opened, closed when destroyed.
class SpeakerStream {
public:
    virtual ~SpeakerStream() = default;

    // The id of the output device it was opened on.
    virtual const std::string& endpoint_id() const = 0;
    // Frames per second of the device's mix format.
    virtual std::uint32_t rate() const = 0;
    // The size of the stream buffer in frames.
    virtual std::uint32_t buffer_frames() const = 0;

    virtual Status start() = 0;
    virtual Status stop() = 0;
    // Throws away what was handed over and not played yet. On a stopped stream.
    virtual Status flush() = 0;
    // Frames handed over and not played yet.
    virtual Result<std::uint32_t> padding() = 0;
    // Hands over mono samples, each written into both channels. At most
    // buffer_frames() − padding() of them.
    virtual Status write(std::span<const std::int16_t> mono) = 0;
};

class SpeakerOutput {
public:
    virtual ~SpeakerOutput() = default;
    // Opens the current default output device.
    virtual Result<std::unique_ptr<SpeakerStream>> open() = 0;
    // The id of the current default output device.
    virtual Result<std::string> default_endpoint_id() = 0;
};

// The real speakers of this system. Called by the program entry only.
std::unique_ptr<SpeakerOutput> make_speaker_output();

}  // namespace orlato
