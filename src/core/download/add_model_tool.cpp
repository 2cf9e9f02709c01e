/*
 * Turns a link into an installed model: it is resolved to candidate files, a single candidate is
 * added to the list of custom models, and the id that adding gave it is passed to the installer.
 * Several candidates end the run before anything is added. The overload taking Settings only
 * supplies the program's own services to the other one.
 */
#include "core/download/add_model_tool.h"

#include "core/download/install_tool.h"
#include "core/models/hub/resolve_link.h"

namespace orlato {

Status run_add_model_tool(std::string_view link, const AddModelServices& services,
                          const PrintLine& print_line) {
    Result<std::vector<Candidate>> candidates = resolve_link(link, services.hub);
    if (!candidates) return std::unexpected(candidates.error());
    if (candidates->size() > 1) {
        print_line("this repository has several files; add one with its link:");
        for (const Candidate& candidate : *candidates) {
            // The page of the file rather than its download, as the user
            // would copy it from the hub.
            std::string address = candidate.url;
            if (const std::size_t resolve = address.find("/resolve/"); resolve != std::string::npos) {
                address.replace(resolve, 9, "/blob/");
            }
            print_line("  " + address + "  (" + size_text(candidate.bytes) + ")");
        }
        // Listing the choices counts as success, although nothing was added or installed.
        return {};
    }
    Result<CatalogModel> added = add_custom_model(services.list, candidates->front(), services.hub);
    if (!added) return std::unexpected(added.error());
    // Adding comes before installing, and a failed install does not take the model off the list
    // here.
    print_line("added " + added->name + " as " + added->id);
    return services.install(added->id);
}

Status run_add_model_tool(const Settings& settings, std::string_view link, const PrintLine& print_line) {
    // The lambda holds settings and print_line by reference, so services must not outlive this
    // call.
    const AddModelServices services{custom_model_list(), program_hub_access(), [&](const std::string& id) {
                                        return run_install_model_tool(settings, id, print_line);
                                    }};
    return run_add_model_tool(link, services, print_line);
}

}  // namespace orlato
