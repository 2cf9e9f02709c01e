#pragma once
// The user's display languages as the operating system keeps them: on Windows
// the per-user list "Languages" under HKCU\Control Panel\International\User
// Profile, on Linux the locale variables. They give the dictation languages
// of a first start and the "From Windows" choices of the settings window.

#include <string>
#include <vector>

namespace orlato {

// The raw list, read afresh on each call; empty when it cannot be read. Tags
// are not yet filtered (core/languages.h does that). Any thread.
std::vector<std::string> read_display_languages();

}  // namespace orlato
