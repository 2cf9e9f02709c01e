#pragma once
// How an added model is named: its display name from the file's name (or
// the repository's, where the file's says nothing), and the slug its id and
// its file in the models folder are made of. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orlato {

// The file's last path component (after the last "/" or "\") without its
// extension, trimmed. A generic name ("model", "ggml-model", "ggml_model",
// or one of them followed by "-") or an empty one is replaced by the
// repository's name when there is a repository; an empty one without a
// repository becomes "Custom model". Control characters become spaces: the
// name is written as one line of models.ini.
std::string custom_model_name(std::string_view file, const std::optional<std::string>& repository);

// ASCII letters (lower case), digits, "_" and "." from the name, every run of
// other characters as one "-", no "-" or "." at either end, no "..", at most
// 48 characters; "model" when nothing is left.
std::string custom_model_slug(std::string_view name);

}  // namespace orlato
