#pragma once
// Opening a web search for a dictation (the search mode): the address is
// built from the settings' search_url and the text and opened in the user's
// default browser. Host thread.

#include <functional>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "core/dictation/dictation_types.h"
#include "core/settings/settings.h"

namespace orlato {

inline constexpr std::string_view k_search_not_opened_title = "Search not opened";
inline constexpr std::string_view k_search_not_opened_message =
    "Windows could not open the search in a browser.";

// Opens an address in the browser; open_in_browser in the program.
using BrowserOpener = std::function<Status(std::string_view address)>;

// Opens the search; a text with nothing to search for opens nothing. When the
// browser could not be asked, logs "could not open the browser for a search"
// and returns the warning notice for the host to show.
std::optional<Notice> open_search(const Settings& settings, std::string_view text);
std::optional<Notice> open_search(const Settings& settings, std::string_view text, const BrowserOpener& open);

}  // namespace orlato
