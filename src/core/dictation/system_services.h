#pragma once
// Pieces of the real dictation services that are pure enough to test.

#include <filesystem>

#include "platform/environment.h"

namespace orlato {

// The user's Documents folder as the environment tells it: USERPROFILE joined
// with "Documents" (Windows), else XDG_DOCUMENTS_DIR when it is an absolute
// path, else HOME joined with "Documents". Empty when none is set.
std::filesystem::path documents_folder_in(const Environment& environment);

}  // namespace orlato
