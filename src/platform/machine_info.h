#pragma once
// Facts about this PC for judging how well a model would run and on which
// device, and which system the program runs on. Windows: GlobalMemoryStatusEx,
// the logical processors of the process's groups and the adapters DXGI lists.
// Linux: MemTotal of /proc/meminfo, sysconf(_SC_NPROCESSORS_ONLN) and the DRM
// render nodes. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlato {

struct MachineFacts {
    // Total physical memory in bytes; nothing when the system would not say.
    std::optional<std::uint64_t> memory_bytes;
    // Logical processors; 0 when the system would not say.
    std::uint32_t logical_processors = 0;
};

MachineFacts read_machine_facts();

// True on Windows, false on Linux. The catalog uses it for the engines'
// program names (".exe") and for the entries that exist on one system only;
// the action runner for the words it uses when a program cannot be found.
bool running_on_windows();

struct GraphicsAdapter {
    std::string name;
    std::uint64_t dedicated_memory = 0;  // bytes
    bool software = false;
};

// The graphics adapters the system lists, in its order. Empty when there are
// none or the system cannot tell.
std::vector<GraphicsAdapter> graphics_adapters();

}  // namespace orlato
