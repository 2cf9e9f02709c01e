// Memory, processors and graphics adapters on Linux: MemTotal of
// /proc/meminfo (in kibibytes), the processors online, and the render nodes
// under /sys/class/drm.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text.h"
#include "platform/machine_info.h"

namespace orlato {
namespace {

// The line reads "MemTotal:       16318480 kB".
std::optional<std::uint64_t> read_mem_total() {
    std::ifstream file("/proc/meminfo");
    std::string line;
    while (std::getline(file, line)) {
        std::string_view text(line);
        if (!text.starts_with("MemTotal:")) continue;
        text.remove_prefix(9);
        text = trim_ascii(text);
        std::size_t digits = 0;
        while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
        std::optional<std::uint64_t> kib = parse_decimal(text.substr(0, digits));
        if (!kib || *kib == 0 || *kib > UINT64_MAX / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

std::string read_small_file(const std::string& path) {
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return std::string(trim_ascii(text));
}

}  // namespace

MachineFacts read_machine_facts() {
    MachineFacts facts;
    facts.memory_bytes = read_mem_total();
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) facts.logical_processors = static_cast<std::uint32_t>(online);
    return facts;
}

bool running_on_windows() {
    return false;
}

std::vector<GraphicsAdapter> graphics_adapters() {
    // A render node stands for a device that can compute; card nodes alone
    // may be display controllers only. The name is the kernel driver's, and
    // the memory is known where the driver reports it (amdgpu does).
    std::vector<GraphicsAdapter> adapters;
    DIR* dir = opendir("/sys/class/drm");
    if (dir == nullptr) return adapters;
    std::vector<std::string> nodes;
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.starts_with("renderD")) nodes.emplace_back(name);
    }
    closedir(dir);
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        const std::string device = "/sys/class/drm/" + node + "/device/";
        GraphicsAdapter adapter;
        std::istringstream uevent(read_small_file(device + "uevent"));
        std::string line;
        while (std::getline(uevent, line)) {
            if (line.starts_with("DRIVER=")) adapter.name = line.substr(7);
        }
        if (adapter.name.empty()) adapter.name = node;
        if (auto memory = parse_decimal(read_small_file(device + "mem_info_vram_total"))) {
            adapter.dedicated_memory = *memory;
        }
        // Drivers of virtual and software devices.
        adapter.software = adapter.name == "vgem" || adapter.name == "vkms" || adapter.name == "virtio_gpu";
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace orlato
