// Opening the web search of a dictation.

#include "core/search/open_search.h"

#include <string>

#include "base/log.h"
#include "core/search/search_address.h"
#include "platform/shell_open.h"

namespace orlato {

std::optional<Notice> open_search(const Settings& settings, std::string_view text) {
    return open_search(settings, text, [](std::string_view address) { return open_in_browser(address); });
}

std::optional<Notice> open_search(const Settings& settings, std::string_view text,
                                  const BrowserOpener& open) {
    std::optional<std::string> address = build_search_address(settings.search_url, text);
    if (!address) return std::nullopt;
    if (Status opened = open(*address); !opened) {
        log("could not open the browser for a search");
        return Notice{std::string(k_search_not_opened_title), std::string(k_search_not_opened_message), true};
    }
    return std::nullopt;
}

}  // namespace orlato
