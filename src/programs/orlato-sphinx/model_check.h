#pragma once
// Trying a model folder in a child process before the server loads it.
//
// pocketsphinx ends the whole process when some model files are damaged:
// its E_FATAL reports call exit(), and a size read from a file can make it
// call exit(-1) after a failed allocation. Seen with Debian's pocketsphinx
// 0.8 on garbage "sendump", "means", "variances" or "transition_matrices",
// a short "transition_matrices", a "feat.params" with a wrong value, and an
// "mdef" whose header is followed by garbage; a cut-off "sendump" crashed it
// while it was read through a mapping (now it is read into memory, which
// makes that an error). So the server first runs itself
// with "--check-model <folder>" (run_model_check), which loads the model,
// decodes a moment of quiet audio and reports on its error stream; only a
// folder that passed is loaded in the server. A check that takes too long is
// ended and counts as failed.
//
// Any thread; the caller waits for the child.

#include <chrono>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace orlato::sphinx {

inline constexpr std::string_view k_check_model_argument = "--check-model";
inline constexpr std::chrono::seconds k_model_check_limit{60};

// Runs the check in a child process. Error: "the model in " + folder +
// " would not load" + (": " + the library's last error, when it gave one).
Status check_model_in_child(const std::filesystem::path& folder,
                            std::chrono::milliseconds limit = k_model_check_limit);

// The child's side: the exit status (0 when the model loaded and decoded).
int run_model_check(const std::filesystem::path& folder);

}  // namespace orlato::sphinx
