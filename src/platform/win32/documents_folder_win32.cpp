// The Documents folder as the shell knows it (the user may have moved it, to
// another drive or into OneDrive), else "Documents" in the profile folder.

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "base/path_text.h"
#include "platform/documents_folder.h"

namespace orlato {

std::filesystem::path documents_folder(const Environment& environment) {
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known)) && known != nullptr) {
        std::filesystem::path folder(known);
        CoTaskMemFree(known);
        if (!folder.empty()) return folder;
    } else if (known != nullptr) {
        CoTaskMemFree(known);
    }
    auto profile = environment.get("USERPROFILE");
    if (!profile || profile->empty()) return {};
    return path_from_utf8(*profile) / "Documents";
}

}  // namespace orlato
