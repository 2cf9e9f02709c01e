#include "core/settings/settings.h"

#include "base/path_text.h"
#include "base/unicode.h"
#include "core/languages.h"
#include "core/settings/speech_providers.h"
#include "platform/files.h"

namespace orlato {
namespace {

// The separate copy that the test runs start; it must not depend on the
// languages of the machine it runs on.
constexpr std::string_view k_tests_instance = "tests";

constexpr std::string_view k_cleanup_names[] = {"plain", "clean", "prompt", "email"};
constexpr std::string_view k_then_names[] = {"nothing", "type", "copy"};

template <class Enum, std::size_t N>
std::optional<Enum> find_name(const std::string_view (&names)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<Enum>(i);
    return std::nullopt;
}

template <class Enum, std::size_t N>
std::string_view name_of(const std::string_view (&names)[N], Enum value) {
    auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : names[0];
}

Settings first_start_settings(const FirstStart& first_start) {
    Settings settings = default_settings();
    settings.first_run = true;
    bool is_tests_copy = first_start.instance_name && *first_start.instance_name == k_tests_instance;
    if (!is_tests_copy && first_start.display_languages)
        settings.languages = first_start_languages(first_start.display_languages());
    return settings;
}

}  // namespace

Settings default_settings() { return Settings{}; }

std::string_view provider_name(Provider provider) {
    return speech_provider(provider).settings_word;
}
std::string_view cleanup_name(Cleanup cleanup) { return name_of(k_cleanup_names, cleanup); }
std::string_view action_then_name(ActionThen then) { return name_of(k_then_names, then); }

std::optional<Provider> parse_provider(std::string_view name) {
    return provider_from_word(name);
}
std::optional<Cleanup> parse_cleanup(std::string_view name) { return find_name<Cleanup>(k_cleanup_names, name); }
std::optional<ActionThen> parse_action_then(std::string_view name) {
    return find_name<ActionThen>(k_then_names, name);
}

bool is_usable_search_url(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("https://"))
        rest = url.substr(8);
    else if (url.starts_with("http://"))
        rest = url.substr(7);
    else
        return false;
    if (rest.empty() || rest.front() == '/') return false;
    for (char c : url) {
        auto code = static_cast<unsigned char>(c);
        if (code < 33 || code > 126) return false;
        if (c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`') return false;
    }
    return true;
}

std::optional<std::filesystem::path> settings_path_in(const std::optional<std::filesystem::path>& data_folder) {
    if (!data_folder) return std::nullopt;
    return *data_folder / k_settings_file_name;
}

SettingsRead load_settings_from(const std::optional<std::filesystem::path>& path, const FirstStart& first_start,
                                const ReadFallbacks& fallbacks) {
    if (!path) return {default_settings(), {}};
    auto contents = read_file_contents(*path);
    if (!contents) {
        if (contents.error().failure == ReadFailure::NotFound) return {first_start_settings(first_start), {}};
        // A file that exists but cannot be read is not a first start: the user
        // has set the program up before, so no first-run guidance is shown.
        return {default_settings(), {}};
    }
    if (!is_valid_utf8(*contents)) return {default_settings(), {}};
    return read_settings(*contents, fallbacks);
}

Result<SettingsRead> reread_settings_from(const std::filesystem::path& path, const ReadFallbacks& fallbacks) {
    auto contents = read_file_contents(path);
    if (!contents) return std::unexpected(wrap_phrase(contents.error().error, "reading " + path_to_utf8(path)));
    if (!is_valid_utf8(*contents)) return fail(path_to_utf8(path) + " is not UTF-8 text");
    return read_settings(*contents, fallbacks);
}

Status save_settings_to(const std::optional<std::filesystem::path>& path, const Settings& settings) {
    if (!path) return fail("APPDATA is not set");
    if (Status saved = replace_file_contents(*path, format_settings(settings)); !saved) {
        std::string phrase = "saving ";
        phrase += path_to_utf8(*path);
        return std::unexpected(wrap_phrase(saved.error(), phrase));
    }
    return {};
}

}  // namespace orlato
