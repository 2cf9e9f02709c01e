#pragma once
// The `search` tool: prints the web search address for a text without
// opening it. Main thread.

#include <functional>
#include <string_view>

#include "base/error.h"
#include "core/settings/settings.h"

namespace orlato {

// Prints the address built from the settings' search_url and `text`, or
// "nothing to search for" when the text holds nothing to search. Always
// succeeds.
Status run_search_tool(const Settings& settings, std::string_view text,
                       const std::function<void(std::string_view)>& print_line);

}  // namespace orlato
