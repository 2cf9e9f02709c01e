#pragma once
// The `install-model` tool: starts the installation of one catalog model and
// prints its state each time it changes until it is no longer installing.
// Main thread; the install itself runs on its own thread.

#include <chrono>
#include <span>
#include <string_view>

#include "base/error.h"
#include "core/download/installs.h"
#include "core/models/catalog.h"
#include "core/download/models_tool.h"
#include "core/settings/settings.h"

namespace orlato {

inline constexpr std::chrono::milliseconds k_install_tool_interval{500};

// Looks the id up among the speech models and then the text models, installs
// it for the engine variant of the graphics_card setting through `installs`,
// and reads its state every `interval`. A failed install is the tool's error.
Status run_install_model_tool(const Settings& settings, std::string_view id,
                              std::span<const CatalogModel> speech, std::span<const CatalogModel> text,
                              InstallThreads& installs, const PrintLine& print_line,
                              std::chrono::milliseconds interval = k_install_tool_interval);
// The same over this PC's catalog, places and HTTPS transport.
Status run_install_model_tool(const Settings& settings, std::string_view id, const PrintLine& print_line);

}  // namespace orlato
