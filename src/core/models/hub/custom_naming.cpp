#include "core/models/hub/custom_naming.h"

#include <array>

#include "base/text.h"

namespace orlato {
namespace {

constexpr std::size_t k_longest_slug = 48;

constexpr std::array<std::string_view, 3> k_generic_names = {"model", "ggml-model", "ggml_model"};

// The names converters give every model they write, which say nothing about
// which model it is.
bool is_generic(std::string_view name) {
    const std::string lower = ascii_lower(name);
    for (std::string_view generic : k_generic_names) {
        if (lower == generic) return true;
        if (lower.size() > generic.size() && lower.starts_with(generic) && lower[generic.size()] == '-')
            return true;
    }
    return false;
}

std::string_view strip_ends(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace

std::string custom_model_name(std::string_view file, const std::optional<std::string>& repository) {
    std::string_view last = file;
    if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string_view::npos) {
        last.remove_prefix(slash + 1);
    }
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
    std::string name(last);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
    }
    name = std::string(trim_ascii(name));
    if (repository && (name.empty() || is_generic(name))) {
        return repository->substr(repository->find('/') + 1);
    }
    if (name.empty()) return "Custom model";
    return name;
}

std::string custom_model_slug(std::string_view name) {
    std::string slug;
    for (char c : name) {
        if (is_ascii_alnum(c) || c == '_' || c == '.') {
            slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        } else if (!slug.ends_with('-')) {
            slug.push_back('-');
        }
    }
    // The slug names a file: "..." must not leave a ".." behind, and cutting
    // it short must not leave a "." or "-" at its end, so both are done until
    // nothing changes. models.ini drops a file with ".." in its name.
    for (std::size_t dots; (dots = slug.find("..")) != std::string::npos;) slug.erase(dots, 1);
    std::string_view kept = strip_ends(slug, "-.");
    kept = strip_ends(kept.substr(0, k_longest_slug), "-.");
    if (kept.empty()) return "model";
    return std::string(kept);
}

}  // namespace orlato
