#pragma once
// The `add-model <link>` tool: resolves a hub link or a local file, adds the
// one model it leads to and installs it as `install-model` does, or lists
// the files of a repository that holds several so that the user can add one
// by its link. Main thread; it blocks while it asks the hub and installs.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/models/hub/custom_models.h"
#include "core/download/models_tool.h"
#include "core/settings/settings.h"

namespace orlato {

// Installs the catalog model with that id, printing its states, as the
// `install-model` tool does; its failure is the tool's.
using InstallModel = std::function<Status(const std::string& id)>;

struct AddModelServices {
    CustomModelList& list;
    HubAccess hub;
    InstallModel install;
};

Status run_add_model_tool(std::string_view link, const AddModelServices& services,
                          const PrintLine& print_line);
// The same with this program's list of added models, the hub through the
// system's transport, and the install-model tool for the graphics_card
// setting.
Status run_add_model_tool(const Settings& settings, std::string_view link, const PrintLine& print_line);

}  // namespace orlato
