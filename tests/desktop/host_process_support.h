#pragma once
// The real host process in a private desktop: a session bus of its own, the
// test X server and sound server, a settings folder in the test's scratch
// folder, and a stand-in `xdg-open` that writes down what the host asked it
// to open (the settings file, while no settings window exists). The tests
// press the host's hotkeys with xdotool, which goes through XTEST as a real
// keyboard does.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_support.h"

namespace orlato::desktop {

// The program itself, or empty when it is not part of this build.
#ifdef ORLATO_PROGRAM
inline constexpr const char* k_program = ORLATO_PROGRAM;
#else
inline constexpr const char* k_program = "";
#endif

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether a name has an owner on the session bus.
inline bool bus_name_has_owner(const std::string& name) {
    return command_output("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                          "--method org.freedesktop.DBus.NameHasOwner " +
                          name + " 2>/dev/null") == "(true,)";
}

// The host's folders and the stand-in opener, inside a scratch folder.
struct HostFolders {
    std::filesystem::path config;    // XDG_CONFIG_HOME
    std::filesystem::path data;      // XDG_DATA_HOME
    std::filesystem::path settings;  // the folder of settings.ini, the log and the state file
    std::filesystem::path tools;     // holds the stand-in xdg-open
    std::filesystem::path opened;    // what the stand-in was asked to open, a line each

    explicit HostFolders(const std::filesystem::path& root)
        : config(root / "config"),
          data(root / "data"),
          settings(root / "config" / "Orlato"),
          tools(root / "tools"),
          opened(root / "opened.txt") {
        std::filesystem::create_directories(settings);
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(tools);
        const std::filesystem::path opener = tools / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" << opened.string() << "'\n";
        chmod(opener.c_str(), 0755);
    }

    // Points this process's environment (and so every child's) at the folders.
    void use() const {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        const char* path = std::getenv("PATH");
        const std::string old = path != nullptr ? path : "";
        if (old.rfind(tools.string() + ":", 0) != 0) setenv("PATH", (tools.string() + ":" + old).c_str(), 1);
    }

    // The hosts under test never ask the product site for a newer version:
    // the test machines have no network, and a test must not depend on one.
    void write_settings(const std::string& text) const {
        std::ofstream(settings / "settings.ini") << "check_updates = false\n" << text;
    }
    std::string state() const { return file_text(settings / "state"); }
    std::string log() const { return file_text(settings / "orlato.log"); }
    std::string opened_files() const { return file_text(opened); }
};

// `xdotool` with the given arguments, waiting for it.
inline void xdotool(const std::string& arguments) {
    command_output("xdotool " + arguments + " 2>&1");
}

}  // namespace orlato::desktop
