#pragma once
// The command line: choosing the process role from the arguments, the options of the window process and
// the usage text. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace orlato {

// The program's version, printed by the usage text and compared by the update
// check. The build sets ORLATO_VERSION from the project's version.
inline constexpr std::string_view k_program_version = ORLATO_VERSION;

// The host's start mode, handed to the host as a small number.
enum class StartMode : std::uint8_t {
    Background = 0,    // start quietly, as at sign-in
    ShowSettings = 1,  // start, or bring up the settings of the running copy
    Updated = 2,       // start after an update and say so
};

enum class InstallMode : std::uint8_t {
    Interactive = 0,  // shows the install window
    Quiet = 1,        // no window
    Update = 2,       // puts a downloaded update in place, then starts the program with --updated
};

enum class WindowTheme : std::uint8_t { Light, Dark, System, Contrast };

struct WindowSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The options of the window process; each is absent unless given.
struct WindowOptions {
    std::optional<WindowTheme> theme;
    std::optional<double> scale;       // 0.5 to 4.0
    std::optional<double> text_scale;  // 1.0 to 2.25
    std::optional<WindowSize> size;
    std::optional<std::uint32_t> focus;  // index of a control
    std::optional<std::uint32_t> hover;  // index of a control
    std::optional<std::int32_t> scroll;
    bool operator==(const WindowOptions&) const = default;
};

// The command-line tools, listed once: their word, how many arguments they
// take, and their lines of the usage text.
enum class ToolKind : std::uint8_t {
    Type,
    Mic,
    Transcribe,
    Encode,
    Search,
    Models,
    InstallModel,
    AddModel,
    CheckUpdate,
};

struct ToolEntry {
    ToolKind kind;
    std::string_view command;
    std::size_t arguments;
    // The command as the usage text shows it, with its arguments.
    std::string_view usage;
    std::string_view description;
};

// In the order of the usage text.
inline constexpr ToolEntry k_tools[] = {
    {ToolKind::Type, "type", 1, "type <text>", "type <text> into the focused window"},
    {ToolKind::Mic, "mic", 0, "mic", "record 3 seconds and report the input level"},
    {ToolKind::Transcribe, "transcribe", 1, "transcribe <wav>", "recognize a 16 kHz mono WAV and print it"},
    {ToolKind::Encode, "encode", 2, "encode <wav> <mp3>", "encode a 16 kHz mono WAV as a voice memo"},
    {ToolKind::Search, "search", 1, "search <text>", "print the web search <text> would open"},
    {ToolKind::Models, "models", 0, "models", "list the speech models and their state"},
    {ToolKind::InstallModel, "install-model", 1, "install-model <id>", "download and install a local model"},
    {ToolKind::AddModel, "add-model", 1, "add-model <link>", "add a Whisper model from Hugging Face or a file"},
    {ToolKind::CheckUpdate, "check-update", 0, "check-update", "look for a newer version"},
};

// The tool of this word and this number of arguments, if there is one.
std::optional<ToolKind> find_tool(std::string_view command, std::size_t arguments);

// The roles one process can take. They live in their own namespace because
// names such as Host belong to the parts that carry the roles out.
namespace role {

struct Host {
    StartMode mode = StartMode::ShowSettings;
    bool operator==(const Host&) const = default;
};
struct Installer {
    InstallMode mode = InstallMode::Interactive;
    bool operator==(const Installer&) const = default;
};
struct Uninstaller {
    bool quiet = false;
    bool operator==(const Uninstaller&) const = default;
};
struct WindowProcess {
    // The window's command-line name; "general" arrives as "settings", the
    // same window under its other name.
    std::string window;
    WindowOptions options;
    bool operator==(const WindowProcess&) const = default;
};
struct Tool {
    std::string command;
    std::vector<std::string> args;
    bool operator==(const Tool&) const = default;
};
struct Usage {
    bool operator==(const Usage&) const = default;
};

}  // namespace role

using ProcessRole = std::variant<role::Host, role::Installer, role::Uninstaller, role::WindowProcess,
                                 role::Tool, role::Usage>;

// Chooses the role from the arguments (the program name already dropped),
// compared exactly, case included. executable_file_name is the running
// program's file name without its folder, or nothing when it cannot be found;
// with no arguments a name starting "orlatosetup" (any case) makes the
// installer. The only failure is a `ui` command whose window or options do
// not check out; its text is what the user is shown after "error: ".
Result<ProcessRole> choose_role(const std::vector<std::string>& args,
                                const std::optional<std::string>& executable_file_name);

// The window process's part of the command line: args[0] is "ui", args[1]
// the window, then pairs of option and value.
Result<role::WindowProcess> parse_window_command(const std::vector<std::string>& args);

// The usage text, every line ending in a line feed.
std::string usage_text();

}  // namespace orlato
