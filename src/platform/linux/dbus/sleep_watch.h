#pragma once
// Notices of the PC waking from sleep on Linux: logind announces
// PrepareForSleep(true) before the system sleeps and PrepareForSleep(false)
// after it wakes, on the system bus. Only the second is a wake-up.

#include <memory>
#include <string>

#include "base/error.h"
#include "platform/audio_capture.h"

namespace orlato {

// The environment variable that points the watch at another bus than the
// system bus (a D-Bus address such as "unix:path=/tmp/bus"). Tests use it to
// stand in for logind on a bus of their own; nothing else reads it.
inline constexpr const char* k_system_bus_variable = "ORLATO_SYSTEM_BUS_ADDRESS";

// Connects to the bus, subscribes to PrepareForSleep and calls
// events.resumed() for each PrepareForSleep(false) on a thread of its own,
// "orlato-sleep-watch". The thread stops (within about 200 ms) when the
// returned watch is destroyed. Fails with the bus's reason when there is no
// bus to connect to or the subscription is refused.
Result<std::unique_ptr<DeviceWatch>> start_sleep_watch(DeviceEvents& events);

}  // namespace orlato
