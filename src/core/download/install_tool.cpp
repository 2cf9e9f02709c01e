/*
 * Starts one install on a background thread and follows it by polling the table, printing the
 * state text when it changes. The loop ends when the entry is no longer running, and a recorded
 * failure becomes the returned error.
 */
#include "core/download/install_tool.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"

namespace orlato {
namespace {

// The pointer refers into the caller's list, so that list must outlive its use. An id found in
// both lists gives the speech entry.
const CatalogModel* find_in(std::span<const CatalogModel> speech, std::span<const CatalogModel> text,
                            std::string_view id) {
    for (std::span<const CatalogModel> list : {speech, text}) {
        for (const CatalogModel& entry : list) {
            if (equals_ascii_ci(entry.id, id)) return &entry;
        }
    }
    return nullptr;
}

}  // namespace

Status run_install_model_tool(const Settings& settings, std::string_view id,
                              std::span<const CatalogModel> speech, std::span<const CatalogModel> text,
                              InstallThreads& installs, const PrintLine& print_line,
                              std::chrono::milliseconds interval) {
    const CatalogModel* entry = find_in(speech, text, id);
    if (!entry) return fail(std::string(id) + " is not a model; see `orlato models`");
    const bool use_gpu = settings.graphics_card;
    // The table entry is claimed before this returns, so the first poll already sees it. If the id
    // was already installing, the loop follows that install.
    installs.start_install(*entry, use_gpu);

    const CatalogPlaces& places = installs.places();
    std::string last;
    for (;;) {
        const std::optional<InstallState> state = installs.table().state(entry->id);
        const bool running = state && state->running;
        // The files are looked at only once the job has ended: while it runs
        // the table has the state.
        const bool installed = !running && is_installed(places, *entry, use_gpu);
        const std::string text_now = model_state_text(*entry, installed, &installs.table());
        if (text_now != last) {
            print_line(text_now);
            last = text_now;
        }
        // Tested after printing, so the final state is shown before the return.
        if (!running) {
            if (state && state->failure) return fail(*state->failure);
            return {};
        }
        std::this_thread::sleep_for(interval);
    }
}

Status run_install_model_tool(const Settings& settings, std::string_view id, const PrintLine& print_line) {
    InstallThreads installs(system_install_services());
    // Held here because the spans and the found entry point into it.
    const std::vector<CatalogModel> speech = speech_models(installs.places().system);
    return run_install_model_tool(settings, id, speech, builtin_text_models(), installs, print_line);
}

}  // namespace orlato
