// models.ini as the user or another copy of the program left it. Whatever
// the reader keeps must be entries the program can use safely (a file inside
// the folder "custom" of the models, an HTTPS or file address), and writing
// them and reading them again must give the same list: every addition or
// removal rewrites the file from what was read.

#include <set>

#include "base/text.h"
#include "core/models/hub/models_ini.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const std::vector<CustomModel> models = parse_models_ini(text, [](std::string_view) {});
    std::set<std::string> ids;
    for (const CustomModel& model : models) {
        fuzz::require(is_custom_model_file(model.file), "a kept file is inside the folder custom");
        fuzz::require(model.file.find("..") == std::string::npos, "a kept file never climbs");
        fuzz::require(model.url.starts_with("https://") || model.url.starts_with("file:"),
                      "a kept address is usable");
        fuzz::require(model.bytes > 0, "a kept entry has a size");
        fuzz::require(ids.insert(ascii_lower(model.id)).second, "ids are unique");
    }
    const std::string saved = format_models_ini(models);
    const std::vector<CustomModel> again = parse_models_ini(saved);
    fuzz::require(again == models, "save, load gives the same list", saved, format_models_ini(again));
    fuzz::require(format_models_ini(again) == saved, "saving the same list twice gives the same file");
    return 0;
}
