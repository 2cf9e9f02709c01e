#pragma once
// The program's folders and the instance name of a separate copy, computed
// from the environment. A separate copy (ORLATO_INSTANCE set) runs beside the
// normal one; every per-user name that could collide between the two (data
// folders, the host window's title, mutexes, the pipe) is qualified by the
// instance name. Pure functions; any thread. The process-wide values built
// from these live in core/program_folders.h.

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace orlato {

// The instance name from the value of ORLATO_INSTANCE: white space trimmed,
// then 1 to 32 characters, each an ASCII letter, an ASCII digit or '-'. Any
// other value is ignored, as if the variable were not set.
std::optional<std::string> parse_instance_name(const std::optional<std::string>& value);

// The base when there is no instance name, otherwise base + "-" + instance.
std::string qualified_name(std::string_view base, const std::optional<std::string>& instance);

// The folders as UTF-8 text, each absent when the variable it comes from is
// missing or empty.
struct Folders {
    std::optional<std::string> data;     // settings.ini, orlato.log, models.ini, engine.log
    std::optional<std::string> local;    // downloaded models, engines and updates
    std::optional<std::string> install;  // the installed program (never qualified)
    std::optional<std::string> hub;      // the sibling program, Hambra
    bool operator==(const Folders&) const = default;
};

// Windows: data = %APPDATA%\Orlato, local = %LOCALAPPDATA%\Orlato (both
// qualified), install = %LOCALAPPDATA%\Programs\Orlato\orlato.exe,
// hub = %LOCALAPPDATA%\Programs\HAMBRA\hambra.exe.
Folders windows_folders(const Environment& env, const std::optional<std::string>& instance);

// Linux, after the XDG base directory rules: data = $XDG_CONFIG_HOME/Orlato
// (default ~/.config), local = $XDG_DATA_HOME/Orlato (default
// ~/.local/share), both qualified; install = ~/.local/lib/orlato/orlato,
// hub = ~/.local/lib/hambra/hambra. An XDG value that is empty or not an
// absolute path is ignored, as those rules say; HOME must be absolute too,
// since a relative one would scatter our files into whatever the current
// folder happens to be.
Folders linux_folders(const Environment& env, const std::optional<std::string>& instance);

}  // namespace orlato
