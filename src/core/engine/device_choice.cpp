#include "core/engine/device_choice.h"

#include <mutex>

#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/run_and_capture.h"

namespace orlato {
namespace {

// A probe that hangs must not hold the engine's lock for ever; a real
// server answers these in well under a second.
constexpr std::chrono::milliseconds k_probe_limit{60000};

struct CachedChoice {
    std::filesystem::path program;
    DeviceChoice choice;
};

struct DeviceCache {
    std::mutex mutex;
    std::vector<CachedChoice> entries;
    bool message_logged = false;
};

DeviceCache& cache() {
    static DeviceCache instance;
    return instance;
}

std::string no_card_message(const std::filesystem::path& program) {
    return program.string() + " cannot use the graphics card; the model runs on the processor";
}

// Logs the message unless it was logged since the flag was last cleared.
// Called with the cache's lock held.
void log_no_card_once(DeviceCache& c, const std::filesystem::path& program) {
    if (c.message_logged) return;
    c.message_logged = true;
    log(no_card_message(program));
}

std::optional<unsigned> parse_index(std::string_view text) {
    auto number = parse_decimal(text);
    if (!number || *number > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<unsigned>(*number);
}

}  // namespace

std::vector<EngineDevice> parse_device_lines(std::string_view text) {
    std::vector<EngineDevice> devices;
    for (auto raw : split(text, '\n')) {
        auto line = trim_ascii(raw);
        if (line.starts_with("ggml_vulkan:")) {
            auto rest = line.substr(12);
            auto equals = rest.find('=');
            if (equals == std::string_view::npos) continue;
            auto index = parse_index(trim_ascii(rest.substr(0, equals)));
            if (!index) continue;
            auto pieces = split(rest.substr(equals + 1), '|');
            EngineDevice device{*index, std::string(trim_ascii(pieces[0])), false};
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                if (trim_ascii(pieces[i]) == "uma: 1") device.shared_memory = true;
            }
            devices.push_back(std::move(device));
        } else if (line.starts_with("Vulkan")) {
            auto rest = line.substr(6);
            auto colon = rest.find(':');
            if (colon == std::string_view::npos) continue;
            auto index = parse_index(rest.substr(0, colon));
            if (!index) continue;
            devices.push_back({*index, std::string(trim_ascii(rest.substr(colon + 1))), false});
        }
    }
    return devices;
}

std::optional<PreferredAdapter> pick_preferred_adapter(const std::vector<GraphicsAdapter>& adapters) {
    std::optional<PreferredAdapter> best;
    for (const auto& adapter : adapters) {
        if (adapter.software) continue;
        if (!best || adapter.dedicated_memory >= best->dedicated_memory) {
            best = PreferredAdapter{adapter.name, adapter.dedicated_memory};
        }
    }
    return best;
}

const std::optional<PreferredAdapter>& preferred_adapter() {
    static const std::optional<PreferredAdapter> adapter = pick_preferred_adapter(graphics_adapters());
    return adapter;
}

DeviceChoice pick_device(const std::vector<EngineDevice>& devices, const std::optional<PreferredAdapter>& adapter) {
    if (devices.empty()) return {false, 0};
    if (adapter) {
        const auto wanted = to_lower(adapter->name);
        for (const auto& device : devices) {
            if (to_lower(device.name).find(wanted) != std::string::npos) return {true, device.index};
        }
    }
    for (const auto& device : devices) {
        if (!device.shared_memory) return {true, device.index};
    }
    return {true, devices.front().index};
}

unsigned choose_device(const std::filesystem::path& program, std::string_view probe) {
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        for (const auto& entry : c.entries) {
            if (entry.program == program) return entry.choice.index;
        }
    }
    // The probe runs without the lock; two first callers for one program
    // would both probe, and the first answer stays.
    ChildSpec spec;
    spec.program = program;
    spec.arguments = {std::string(probe)};
    spec.working_folder = program.parent_path();
    std::string text;
    if (auto captured = run_and_capture(spec, k_probe_limit)) {
        text = utf32_to_utf8(utf8_to_utf32(captured->output + captured->errors));
    }
    auto choice = pick_device(parse_device_lines(text), preferred_adapter());

    std::lock_guard lock(c.mutex);
    for (const auto& entry : c.entries) {
        if (entry.program == program) return entry.choice.index;
    }
    c.entries.push_back({program, choice});
    if (choice.found) {
        c.message_logged = false;
    } else {
        log_no_card_once(c, program);
    }
    return choice.index;
}

void note_engine_output_line(const std::filesystem::path& program, std::string_view line) {
    line = trim_ascii(line);
    constexpr std::string_view prefix = "whisper_backend_init_gpu:";
    if (!line.starts_with(prefix)) return;
    auto rest = trim_ascii(line.substr(prefix.size()));
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    if (rest.starts_with("using ")) {
        c.message_logged = false;
    } else if (rest.starts_with("no GPU found")) {
        log_no_card_once(c, program);
    }
}

void reset_device_cache() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.entries.clear();
    c.message_logged = false;
}

}  // namespace orlato
