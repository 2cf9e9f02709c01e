#pragma once
// The user's display languages as the operating system keeps them: on Windows
// the per-user list "Languages" under HKCU\Control Panel\International\User
// Profile, on Linux the locale variables. They give the dictation languages
// of a first start and the "From Windows" choices of the settings window.

#include <string>
#include <vector>

namespace orlato {

// The raw list, read afresh on each call; empty when it cannot be read. Tags
// are not yet filtered (see accept_display_languages). Any thread.
std::vector<std::string> read_display_languages();

// The accepted display languages (accept_display_languages of the raw list),
// read on first use and kept for the life of the process: a change of display
// language takes effect for programs at the next sign-in anyway. Any thread.
const std::vector<std::string>& system_languages();

}  // namespace orlato
