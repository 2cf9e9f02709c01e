/*
 * Builds the catalog listing and the state and size texts. The listing finds the chosen speech
 * model first, then turns each entry into a state text and a padded line, speech before text.
 * State comes from the install table when one is given and otherwise from the installed check
 * alone.
 */
#include "core/download/models_tool.h"

#include <cstdio>

#include "base/text.h"
#include "base/unicode.h"

namespace orlato {
namespace {

constexpr std::size_t k_id_width = 28;
constexpr std::size_t k_name_width = 34;

// Pads by characters, not bytes, so that a name with letters outside ASCII
// keeps the columns straight. Longer texts are kept whole.
void append_padded(std::string& line, std::string_view text, std::size_t width) {
    line.append(text);
    // A 5-character id at width 28 gets 23 spaces; a text at or over the width gets none.
    for (std::size_t count = count_characters(text); count < width; ++count) line.push_back(' ');
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    const double megabytes = static_cast<double>(bytes) / 1'000'000.0;
    char text[48];
    // The unit is picked before rounding: 547,000,000 bytes give "547 MB", and 1,620,000,000 give
    // 1620 megabytes, so "1.6 GB".
    if (megabytes < 1000.0) {
        std::snprintf(text, sizeof(text), "%.0f MB", megabytes);
    } else {
        std::snprintf(text, sizeof(text), "%.1f GB", megabytes / 1000.0);
    }
    return text;
}

std::string model_state_text(const CatalogModel& entry, bool installed, const InstallTable* installs) {
    if (entry.engine == EngineKind::None) return "online";
    std::optional<InstallState> install = installs ? installs->state(entry.id) : std::nullopt;
    // The order of the checks decides: a running install hides whatever is on disk, and an
    // installed model hides a failure left from an earlier attempt.
    if (install && install->running)
        return "installing, " + size_text(install->done) + " of " + size_text(install->total);
    if (installed) return "installed";
    if (install && install->failure) return "failed: " + *install->failure;
    return "not installed (" + size_text(download_bytes(entry)) + ")";
}

std::string models_tool_line(bool chosen, const CatalogModel& entry, std::string_view state) {
    std::string line = chosen ? "* " : "  ";
    append_padded(line, entry.id, k_id_width);
    line.push_back(' ');
    append_padded(line, entry.name, k_name_width);
    line.push_back(' ');
    line.append(state);
    return line;
}

Status run_models_tool(const Settings& settings, std::span<const CatalogModel> speech,
                       std::span<const CatalogModel> text, const InstalledCheck& installed,
                       const InstallTable* installs, const PrintLine& print_line) {
    // The chosen model is the first speech entry with the settings' provider
    // and id, as a dictation would find it.
    const CatalogModel* chosen = nullptr;
    for (const CatalogModel& entry : speech) {
        if (entry.provider == settings.provider && equals_ascii_ci(entry.id, settings.model)) {
            chosen = &entry;
            break;
        }
    }
    const bool use_gpu = settings.graphics_card;
    for (std::span<const CatalogModel> list : {speech, text}) {
        for (const CatalogModel& entry : list) {
            // Online entries skip the check, which the caller supplies and which may look at
            // files.
            const bool is_on_pc = entry.engine != EngineKind::None && installed(entry, use_gpu);
            print_line(
                models_tool_line(&entry == chosen, entry, model_state_text(entry, is_on_pc, installs)));
        }
    }
    return {};
}

Status run_models_tool(const Settings& settings, const PrintLine& print_line) {
    const CatalogPlaces places = current_places();
    const std::vector<CatalogModel> speech = speech_models(places.system);
    return run_models_tool(
        settings, speech, builtin_text_models(),
        [&places](const CatalogModel& entry, bool use_gpu) { return is_installed(places, entry, use_gpu); },
        nullptr, print_line);
}

}  // namespace orlato
