#include "core/command_line.h"

#include <charconv>
#include <system_error>

#include "base/text.h"
#include "core/settings/settings_pages.h"

namespace orlato {
namespace {

// The file name without its extension: the part before the last dot, unless
// that dot starts the name (".profile" has no extension).
std::string_view file_stem(std::string_view file_name) {
    std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

bool is_setup_file_name(const std::optional<std::string>& executable_file_name) {
    if (!executable_file_name) return false;
    return ascii_lower(file_stem(*executable_file_name)).starts_with("orlatosetup");
}

constexpr std::string_view k_which_window =
    "which window? settings, shortcuts, models, add-model, google, pro, words, cleanup, advanced, about, "
    "welcome, welcome-pro";

// The pages, the update window among them, and "general", the settings
// page's other name.
bool is_window_name(std::string_view name) {
    for (const SettingsPageEntry& entry : k_settings_pages)
        if (name == entry.name) return true;
    return name == k_settings_page_other_name;
}

// Options for looking at made-up window contents while working on the
// windows; this build refuses them by name.
constexpr std::string_view k_working_options[] = {
    "--mock", "--picture", "--open", "--shut", "--search", "--list-scroll",
};

// A leading '+' is taken as the number's sign, as number parsers commonly do;
// std::from_chars itself refuses it.
std::string_view drop_plus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

template <class Number>
std::optional<Number> parse_number(std::string_view text) {
    text = drop_plus(text);
    Number value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> parse_in_range(std::string_view text, double low, double high) {
    std::optional<double> value = parse_number<double>(text);
    // Written so that NaN, which compares false with everything, fails.
    if (!value || !(*value >= low && *value <= high)) return std::nullopt;
    return value;
}

std::optional<WindowTheme> parse_theme(std::string_view text) {
    if (text == "light") return WindowTheme::Light;
    if (text == "dark") return WindowTheme::Dark;
    if (text == "system") return WindowTheme::System;
    if (text == "contrast") return WindowTheme::Contrast;
    return std::nullopt;
}

std::optional<WindowSize> parse_size(std::string_view text) {
    std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto width = parse_number<std::uint16_t>(text.substr(0, x));
    auto height = parse_number<std::uint16_t>(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return WindowSize{*width, *height};
}

// Stores the value of one known option; false when the value does not check
// out. Unknown options are the caller's business.
template <class T>
bool store(std::optional<T>& slot, std::optional<T> value) {
    if (!value) return false;
    slot = value;
    return true;
}

}  // namespace

Result<role::WindowProcess> parse_window_command(const std::vector<std::string>& args) {
    role::WindowProcess result;
    if (args.size() < 2 || !is_window_name(args[1])) return fail(std::string(k_which_window));
    result.window = args[1] == k_settings_page_other_name ? std::string(page_name(SettingsPage::Settings)) : args[1];

    // Options come in pairs, read in order; the pair is taken before the
    // option is looked at, so a lone last word is always "needs a value".
    for (std::size_t i = 2; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) return fail(option + " needs a value");
        const std::string& value = args[i + 1];
        WindowOptions& o = result.options;
        bool good = false;
        if (option == "--theme") {
            good = store(o.theme, parse_theme(value));
        } else if (option == "--scale") {
            good = store(o.scale, parse_in_range(value, 0.5, 4.0));
        } else if (option == "--text-scale") {
            good = store(o.text_scale, parse_in_range(value, 1.0, 2.25));
        } else if (option == "--size") {
            good = store(o.size, parse_size(value));
        } else if (option == "--focus") {
            good = store(o.focus, parse_number<std::uint32_t>(value));
        } else if (option == "--hover") {
            good = store(o.hover, parse_number<std::uint32_t>(value));
        } else if (option == "--scroll") {
            good = store(o.scroll, parse_number<std::int32_t>(value));
        } else {
            for (std::string_view refused : k_working_options) {
                if (option == refused)
                    return fail(option +
                                " is for working on the windows; this build shows only the real ones");
            }
            return fail("unknown argument " + option);
        }
        if (!good) return fail(value + " is not a value for " + option);
    }
    return result;
}

std::optional<ToolKind> find_tool(std::string_view command, std::size_t arguments) {
    for (const ToolEntry& tool : k_tools)
        if (tool.command == command && tool.arguments == arguments) return tool.kind;
    return std::nullopt;
}

Result<ProcessRole> choose_role(const std::vector<std::string>& args,
                                const std::optional<std::string>& executable_file_name) {
    const std::size_t count = args.size();
    if (count == 0) {
        if (is_setup_file_name(executable_file_name)) return role::Installer{InstallMode::Interactive};
        return role::Host{StartMode::ShowSettings};
    }
    const std::string& first = args[0];
    if (count == 1) {
        if (first == "--background") return role::Host{StartMode::Background};
        if (first == "--updated") return role::Host{StartMode::Updated};
        if (first == "--install") return role::Installer{InstallMode::Interactive};
        if (first == "--update") return role::Installer{InstallMode::Update};
        if (first == "--uninstall") return role::Uninstaller{false};
    }
    if (count == 2) {
        if (first == "--install" && args[1] == "--quiet") return role::Installer{InstallMode::Quiet};
        if (first == "--uninstall" && args[1] == "--quiet") return role::Uninstaller{true};
    }
    if (find_tool(first, count - 1)) return role::Tool{first, {args.begin() + 1, args.end()}};
    // A known word with the wrong number of arguments ends up here too, and
    // then in the usage text.
    if (first == "ui") {
        auto window = parse_window_command(args);
        if (!window) return std::unexpected(window.error());
        return ProcessRole{std::move(*window)};
    }
    return role::Usage{};
}

std::string usage_text() {
    struct Row {
        std::string_view command;
        std::string_view description;
    };
    static constexpr Row k_starts[] = {
        {"", "start Orlato, or show the settings of the running copy"},
        {"--background", "start without showing the settings window"},
        {"--updated", "start and show that an update was installed"},
        {"--install", "install this copy for the current user"},
        {"--uninstall", "remove Orlato"},
    };
    static constexpr Row k_windows_rows[] = {
        {"ui <window>", "show settings, models, add-model, google, pro, advanced, about, welcome or update"},
        {"ui <window> --mock <scene>", "the same over canned data, to look at"},
        {"ui <window> --mock <scene> --picture <png>", "the same, saved as a picture"},
    };
    auto padded = [](std::string_view text, std::size_t width) {
        std::string out(text);
        if (out.size() < width) out.append(width - out.size(), ' ');
        return out;
    };
    std::string text = "orlato ";
    text.append(k_program_version);
    text.push_back('\n');
    bool first = true;
    auto add = [&](const Row& row) {
        text += padded(first ? "usage:" : "", 6);
        text += " orlato ";
        text += padded(row.command, 27);
        text += ' ';
        text.append(row.description);
        text.push_back('\n');
        first = false;
    };
    for (const Row& row : k_starts) add(row);
    for (const ToolEntry& tool : k_tools) add({tool.usage, tool.description});
    for (const Row& row : k_windows_rows) add(row);
    return text;
}

}  // namespace orlato
