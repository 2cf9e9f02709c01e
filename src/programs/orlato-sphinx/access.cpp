#include "access.h"

#include <cstdlib>
#include <system_error>

#include "base/path_text.h"
#include "sphinx_decoder.h"

namespace orlato::sphinx {
namespace {

bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A root written with a trailing separator ends in an empty part.
        if (r->empty() && std::next(r) == root.end()) return true;
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

Access::Access(std::string key, const std::vector<std::filesystem::path>& model_roots) : m_key(std::move(key)) {
    for (const std::filesystem::path& root : model_roots) {
        std::error_code error;
        std::filesystem::path real = std::filesystem::canonical(root, error);
        if (!error && std::filesystem::is_directory(real, error)) m_roots.push_back(std::move(real));
    }
}

bool Access::admits(const HttpRequestReader& request) const {
    // A server without a key would let everyone in; main refuses to start
    // without one, and this keeps it shut should that ever change.
    if (m_key.empty()) return false;
    return carries_key(request.header("Authorization"), m_key);
}

std::expected<std::filesystem::path, Refusal> Access::allowed_model_folder(const std::filesystem::path& asked) const {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(model_folder_of(asked), error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        return std::unexpected(Refusal{400, "Bad Request", "no model folder at " + path_to_utf8(asked)});
    }
    const std::unexpected<Refusal> refusal(
        Refusal{403, "Forbidden", "the model folder " + path_to_utf8(asked) + " is not one of Orlato's own folders"});
    auto allowed = [&](const std::filesystem::path& path) {
        for (const std::filesystem::path& root : m_roots) {
            if (lies_under(path, root)) return true;
        }
        return false;
    };
    if (!allowed(folder)) return refusal;
    // A part of the model may be a link that leads elsewhere: each must end
    // under the roots too. Missing parts are the decoder's to report.
    for (const std::filesystem::path& part : model_parts(folder)) {
        std::filesystem::path real = std::filesystem::canonical(part, error);
        if (!error && !allowed(real)) return refusal;
        if (error) continue;
        if (std::filesystem::is_directory(real, error)) {
            for (auto it = std::filesystem::directory_iterator(real, error);
                 !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
                std::filesystem::path file = std::filesystem::canonical(it->path(), error);
                if (!error && !allowed(file)) return refusal;
                error.clear();
            }
        }
    }
    return folder;
}

std::string key_from_environment() {
    const char* key = std::getenv("ORLATO_SPHINX_KEY");
    return key ? std::string(key) : std::string();
}

std::vector<std::filesystem::path> model_roots_from_environment(const std::filesystem::path& start_model) {
    std::vector<std::filesystem::path> roots = {model_folder_of(start_model)};
    if (const char* models = std::getenv("ORLATO_SPHINX_MODELS"); models && *models) {
        roots.push_back(path_from_utf8(models));
    }
    return roots;
}

}  // namespace orlato::sphinx
