/*
 * Turns environment variables into folder paths and checks the name that keeps a separate copy
 * apart. The Windows and Linux functions both build the qualified program name first, then join it
 * to the base folders the environment yields. A missing base leaves its fields unset without an
 * error, so a caller has to test each field before using it.
 */
#include "core/folders.h"

#include <initializer_list>

#include "base/text.h"
#include "base/unicode.h"

namespace orlato {
namespace {

constexpr std::size_t k_max_instance_name = 32;

// Adds a separator only where the base does not already end in one: "C:\Data\" plus "Orlato" gives
// "C:\Data\Orlato", with no doubled backslash. An empty base gets none, so the result would be a
// relative path.
std::string join(std::string base, std::initializer_list<std::string_view> parts, char separator) {
    for (std::string_view part : parts) {
        if (!base.empty() && base.back() != separator && base.back() != '/') base.push_back(separator);
        base.append(part);
    }
    return base;
}

// A variable that is set and not empty. An empty APPDATA would put our files
// in the current folder, so it counts as missing.
std::optional<std::string> non_empty(const Environment& env, std::string_view name) {
    std::optional<std::string> value = env.get(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> absolute(const Environment& env, std::string_view name) {
    std::optional<std::string> value = env.get(name);
    // An empty value fails this test too, so it needs no check of its own.
    if (!value || !value->starts_with('/')) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> parse_instance_name(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view name = trim_unicode(*value);
    // The size is in bytes, but the loop below admits ASCII alone, so an accepted name has as many
    // characters as bytes. " work-2 " passes as "work-2"; "my copy" fails on its inner space.
    if (name.empty() || name.size() > k_max_instance_name) return std::nullopt;
    for (char c : name) {
        if (!is_ascii_alnum(c) && c != '-') return std::nullopt;
    }
    return std::string(name);
}

std::string qualified_name(std::string_view base, const std::optional<std::string>& instance) {
    std::string name(base);
    if (instance) {
        name.push_back('-');
        name.append(*instance);
    }
    return name;
}

Folders windows_folders(const Environment& env, const std::optional<std::string>& instance) {
    Folders folders;
    const std::string name = qualified_name("Orlato", instance);
    if (auto appdata = non_empty(env, "APPDATA")) folders.data = join(*appdata, {name}, '\\');
    if (auto local = non_empty(env, "LOCALAPPDATA")) {
        folders.local = join(*local, {name}, '\\');
        folders.install = join(*local, {"Programs", "Orlato", "orlato.exe"}, '\\');
        folders.hub = join(*local, {"Programs", "HAMBRA", "hambra.exe"}, '\\');
    }
    return folders;
}

Folders linux_folders(const Environment& env, const std::optional<std::string>& instance) {
    Folders folders;
    const std::string name = qualified_name("Orlato", instance);
    std::optional<std::string> home = absolute(env, "HOME");
    std::optional<std::string> config = absolute(env, "XDG_CONFIG_HOME");
    // With HOME=/home/u and XDG_CONFIG_HOME=conf, the relative value is dropped and data ends up
    // as /home/u/.config/Orlato.
    if (!config && home) config = join(*home, {".config"}, '/');
    std::optional<std::string> data = absolute(env, "XDG_DATA_HOME");
    if (!data && home) data = join(*home, {".local", "share"}, '/');

    if (config) folders.data = join(*config, {name}, '/');
    if (data) folders.local = join(*data, {name}, '/');
    // These two depend on HOME alone; XDG_DATA_HOME moves local but not them.
    if (home) {
        folders.install = join(*home, {".local", "lib", "orlato", "orlato"}, '/');
        folders.hub = join(*home, {".local", "lib", "hambra", "hambra"}, '/');
    }
    return folders;
}

}  // namespace orlato
