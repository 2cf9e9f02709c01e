#pragma once
// The `models` tool: one line per catalog model with a mark for the chosen
// one, its id, its name and its state, and the size text the tools share.
// Main thread.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/download/installs.h"
#include "core/models/catalog.h"
#include "core/settings/settings.h"

namespace orlato {

// A byte count as the tools write it: whole megabytes (of 1,000,000 bytes)
// and " MB" below 1,000 megabytes, else gigabytes with one decimal and " GB".
std::string size_text(std::uint64_t bytes);

// "online"; "installing, " done " of " total (size texts) while the table
// has the model running; "installed"; "failed: " + the reason after a failed
// install; else "not installed (" size ")".
std::string model_state_text(const CatalogModel& entry, bool installed,
                             const InstallTable* installs = nullptr);

// One tool line: the mark ("*" or a space), a space, the id padded to 28
// characters, a space, the name padded to 34, a space and the state.
std::string models_tool_line(bool chosen, const CatalogModel& entry, std::string_view state);

using InstalledCheck = std::function<bool(const CatalogModel& entry, bool use_gpu)>;
using PrintLine = std::function<void(std::string_view)>;

// Prints the speech models followed by the text models, the one the settings
// choose (their `model` for their `provider`) marked. Whether a model is
// installed depends on the graphics_card setting. Always succeeds.
// The installs of this process, when any ran, give the installing and failed
// states.
Status run_models_tool(const Settings& settings, std::span<const CatalogModel> speech,
                       std::span<const CatalogModel> text, const InstalledCheck& installed,
                       const InstallTable* installs, const PrintLine& print_line);
// The same over this PC's catalog and files.
Status run_models_tool(const Settings& settings, const PrintLine& print_line);

}  // namespace orlato
