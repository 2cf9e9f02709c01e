#pragma once
// Which graphics device an engine server should use: the adapters the system
// lists, the device lines a server program prints when probed ("--help" for
// the whisper programs, "--list-devices" for llama-server), and the choice
// between them. Each program is probed once per program run; the message
// that a program cannot use the graphics card is logged once until a later
// choice or the server itself says the card is in use.
//
// Any thread: the process-wide cache and flag are behind a lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_info.h"
#include "platform/processes.h"

namespace orlato {

struct EngineDevice {
    unsigned index = 0;
    std::string name;
    bool shared_memory = false;
};

// The devices in probe output, in order: "ggml_vulkan: N = name | ... | uma: 1"
// and "VulkanN: name" lines; other lines are skipped.
std::vector<EngineDevice> parse_device_lines(std::string_view text);

struct PreferredAdapter {
    std::string name;
    std::uint64_t dedicated_memory = 0;
};

// The hardware adapter with the most dedicated memory (the later one on a
// tie); nothing when there is none.
std::optional<PreferredAdapter> pick_preferred_adapter(const std::vector<GraphicsAdapter>& adapters);

// pick_preferred_adapter over the system's adapters, computed once per run.
const std::optional<PreferredAdapter>& preferred_adapter();

struct DeviceChoice {
    bool found = false;
    unsigned index = 0;
};

// The first device whose lower-cased name contains the adapter's lower-cased
// name; failing that the first device that is not shared memory, else the
// first device; with no devices index 0, not found.
DeviceChoice pick_device(const std::vector<EngineDevice>& devices, const std::optional<PreferredAdapter>& adapter);

// The device index for the program, probing it on first use with the probe
// argument (its output and errors read together, output first) and
// remembering the choice for the rest of the run.
unsigned choose_device(const std::filesystem::path& program, std::string_view probe);

// One line of a whisper server's error output: "whisper_backend_init_gpu:"
// followed by "using ..." clears the once-flag, by "no GPU found" logs the
// message for the program under it.
void note_engine_output_line(const std::filesystem::path& program, std::string_view line);

// Forgets the probed programs and the once-flag; for tests.
void reset_device_cache();

}  // namespace orlato
