#pragma once
// The two short sounds that tell the user that listening has started
// ("ready", 784 Hz) and stopped ("stop", 523.25 Hz): a decaying tone with two
// overtones, a brief 3.1 kHz click at the start, a 1.2 ms attack and a 20 ms
// release, 110 ms long. They are synthesized at the speakers' own rate so
// that playing one is a single buffer write. Pure; any thread.

#include <cstdint>
#include <vector>

namespace orlato {

// The numbers are the values kept in the sound thread's request slot.
enum class Sound { Ready = 0, Stop = 1, WarmUp = 2 };

// The ready or stop sound as mono signed 16-bit samples at the rate (rates
// below 8,000 count as 8,000): 0.11 × rate samples, normalized so that the
// largest magnitude is 0.22 (ready) or 0.19 (stop) of full scale. Computed in
// single precision so that every build gives the same samples. A warm-up has
// no sound: the result is empty.
std::vector<std::int16_t> synthesize_sound(Sound sound, std::uint32_t rate);

}  // namespace orlato
