#pragma once
// Notices of microphone changes and of the PC waking from sleep, for the
// microphone keeper.

#include <memory>

#include "base/error.h"
#include "platform/audio_capture.h"

namespace orlato {

// Registers a device notification client with the audio endpoint enumerator
// and a suspend/resume notification. A device whose state changes, a device
// added or removed, and a new default capture device for the console role
// each call events.devices_changed(); an automatic resume after sleep calls
// events.resumed(). Both arrive on threads of Windows. Property changes are
// ignored: they come in bursts (volume, levels) and change no device.
//
// Fails with "initializing COM: ", "creating the device enumerator: ",
// "watching the audio devices: " or "watching for the PC to wake up: " and
// the reason; on failure nothing stays registered.
Result<std::unique_ptr<DeviceWatch>> start_device_watch(DeviceEvents& events);

}  // namespace orlato
