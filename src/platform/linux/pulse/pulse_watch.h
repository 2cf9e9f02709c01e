#pragma once
// Notices of microphone changes from the PulseAudio server, for the keeper.

#include <memory>

#include "base/error.h"
#include "platform/audio_capture.h"

namespace orlato {

// Subscribes to source and server events on a connection of its own. A
// source that comes or goes, a source whose active port or plug state
// changes and a new default source each call events.devices_changed() on the
// loop's thread; the loss of the connection (the server restarted or ended)
// calls events.watch_ended() there, after which no notice comes. Volume and
// running-state changes are not device changes and are ignored.
//
// Waking from sleep is watched apart, on the system bus (sleep_watch.h).
Result<std::unique_ptr<DeviceWatch>> start_pulse_watch(DeviceEvents& events);

}  // namespace orlato
