// settings.ini as the user or another program left it. The reader must take
// any text, and what the writer makes of the result must read back as the
// same settings: otherwise saving the settings (which the program does after
// every change in its menus) would change values the user never touched.

#include "base/unicode.h"
#include "core/settings.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // A file that is not UTF-8 is never parsed: loading it gives the defaults.
    if (!is_valid_utf8(text)) return 0;

    const Settings loaded = parse_settings(text);
    const std::string saved = format_settings(loaded);
    const Settings again = parse_settings(saved);
    fuzz::require(again == loaded, "load, save, load gives the same settings", saved, format_settings(again));
    fuzz::require(format_settings(again) == saved, "saving the same settings twice gives the same file");
    return 0;
}
