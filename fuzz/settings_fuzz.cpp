// settings.ini as the user or another program left it. The reader must take
// any text, and what the writer makes of the result must read back as the
// same settings: otherwise saving the settings (which the program does after
// every change in its menus) would change values the user never touched.
// What it reports of unreadable values is bounded and never names a provider
// on the network as the one used.

#include "base/text.h"
#include "base/unicode.h"
#include "core/settings/settings.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // A file that is not UTF-8 is never parsed: loading it gives the defaults.
    if (!is_valid_utf8(text)) return 0;

    const SettingsRead read = read_settings(text);
    const Settings& loaded = read.settings;
    for (const SettingsProblem& problem : read.report.problems) {
        // The cut value, its mark and its length, and nothing longer.
        fuzz::require(problem.value.size() <= k_quoted_value_bytes + 32, "a problem quotes a cut value",
                      "", problem.value);
        fuzz::require(problem.line >= 1, "a problem names its line");
    }
    if (read.report.provider_problem())
        fuzz::require(loaded.provider == Provider::Local, "an unreadable provider leads to the local engine");

    const std::string saved = format_settings(loaded);
    const SettingsRead again = read_settings(saved);
    fuzz::require(again.settings == loaded, "load, save, load gives the same settings", saved,
                  format_settings(again.settings));
    fuzz::require(again.report.problems.empty(), "what the writer writes reads without problems", "",
                  again.report.problems.empty() ? "" : again.report.problems.front().text());
    fuzz::require(format_settings(again.settings) == saved, "saving the same settings twice gives the same file");
    return 0;
}
