#pragma once
// The user's Documents folder, where voice memos go unless the user chose a
// folder: Windows asks the shell for the known folder; Linux reads the XDG
// user folders (user-dirs.dirs), as file managers do.

#include <filesystem>

#include "platform/environment.h"

namespace orlato {

// Empty when the system names none and there is no home folder either.
std::filesystem::path documents_folder(const Environment& environment);

}  // namespace orlato
