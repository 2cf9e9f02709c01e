#pragma once
// Who may use the speech server and which model folders it may load. The
// loopback port is open to every user of this PC, so the program that starts
// the server makes a fresh key for each start and hands it over in the
// environment (ORLATO_SPHINX_KEY), where only processes of its own user can
// read it; every request must carry "Authorization: Bearer <key>". A model
// folder named by /load must lie, with every file the decoder reads, under
// the folder of the starting model or the program's own models folder
// (ORLATO_SPHINX_MODELS), after all links are followed: a folder someone else
// prepared (a swapped dictionary changes what is typed) is never loaded.
// Immutable after construction; any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/engine/http_wire.h"
#include "server_request.h"

namespace orlato::sphinx {

class Access {
public:
    // The key and the folders under which models may be loaded. Folders that
    // do not exist are left out.
    Access(std::string key, const std::vector<std::filesystem::path>& model_roots);

    // Whether the request's head carries the key. The comparison takes the
    // same time wherever the first wrong character is.
    bool admits(const HttpRequestReader& request) const;

    // The real path of the model folder of `asked` (a folder, or a file in
    // it) when it and the decoder's parts in it lie under one of the roots.
    // Refusals: 400 "no model folder at " + asked, or 403 "the model folder "
    // + asked + " is not one of Orlato's own folders".
    std::expected<std::filesystem::path, Refusal> allowed_model_folder(const std::filesystem::path& asked) const;

private:
    std::string m_key;
    std::vector<std::filesystem::path> m_roots;  // real paths
};

// The key of the server's environment; empty when not set.
std::string key_from_environment();
// The folders under which /load may name models: the folder of the starting
// model and, when set, ORLATO_SPHINX_MODELS.
std::vector<std::filesystem::path> model_roots_from_environment(const std::filesystem::path& start_model);

}  // namespace orlato::sphinx
