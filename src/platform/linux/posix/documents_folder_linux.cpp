// The Documents folder of the XDG user folders: the line
//   XDG_DOCUMENTS_DIR="$HOME/Dokumente"
// of $XDG_CONFIG_HOME/user-dirs.dirs (written by xdg-user-dirs-update in the
// user's language), else "Documents" in the home folder.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/documents_folder.h"

namespace orlato {
namespace {

constexpr std::string_view k_key = "XDG_DOCUMENTS_DIR=";

std::optional<std::string> absolute_variable(const Environment& environment, const char* name) {
    auto value = environment.get(name);
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return value;
}

// The folder the file names, or nothing. The file's format allows only a
// path in double quotes that is absolute or starts with "$HOME"; a folder
// equal to the home folder means the user switched it off.
std::optional<std::string> documents_in_user_dirs(const std::string& text, const std::string& home) {
    std::istringstream lines(text);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        std::string_view rest = trim_ascii(line);
        if (!rest.starts_with(k_key)) continue;
        rest.remove_prefix(k_key.size());
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
        rest = rest.substr(1, rest.size() - 2);
        std::string path;
        if (rest.starts_with("$HOME")) {
            if (home.empty()) continue;
            path = home + std::string(rest.substr(5));
        } else if (rest.starts_with("/")) {
            path = std::string(rest);
        } else {
            continue;
        }
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        found = path == home ? std::nullopt : std::optional<std::string>(path);
    }
    return found;
}

}  // namespace

std::filesystem::path documents_folder(const Environment& environment) {
    const std::string home = absolute_variable(environment, "HOME").value_or("");
    std::string config = absolute_variable(environment, "XDG_CONFIG_HOME").value_or("");
    if (config.empty() && !home.empty()) config = home + "/.config";
    if (!config.empty()) {
        std::ifstream file(path_from_utf8(config) / "user-dirs.dirs", std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            if (auto folder = documents_in_user_dirs(text.str(), home)) return path_from_utf8(*folder);
        }
    }
    if (home.empty()) return {};
    return path_from_utf8(home) / "Documents";
}

}  // namespace orlato
