#pragma once
// The system's own wording of an errno value, for the reasons in our errors.

#include <string>

namespace orlato {

// The text of strerror for the code, or "error " + the code when the system
// has none.
std::string errno_reason(int code);

}  // namespace orlato
