#pragma once
// Questions to the PulseAudio server, each asked and answered with the loop's
// lock held. Errors are the server's reason alone; callers name the step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/pulse/pulse_context.h"

namespace orlato {

struct PulseServerInfo {
    std::string default_source;
    std::string default_sink;
};

struct PulseSourceInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    bool monitor = false;  // the monitor of an output, not a microphone
    // The "device.bus" property says "bluetooth".
    bool bluetooth = false;
    std::uint32_t rate = 0;
    // The active port says nothing is plugged in (a headset jack, say).
    bool unplugged = false;
    // What tells a real change of the device from the noise of state and
    // volume changes: the active port and whether it is plugged.
    std::string fingerprint;
};

Result<PulseServerInfo> query_server(PulseContext& context);
// Nothing when there is no source of that name.
Result<std::optional<PulseSourceInfo>> query_source(PulseContext& context, std::string_view name);
Result<std::vector<PulseSourceInfo>> query_sources(PulseContext& context);
// The sample rate of the output of that name.
Result<std::uint32_t> query_sink_rate(PulseContext& context, std::string_view name);

// The fields of a source, for callbacks that receive one.
PulseSourceInfo describe_source(const pa_source_info& info);

}  // namespace orlato
