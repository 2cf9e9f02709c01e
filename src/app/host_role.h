#pragma once
// The Host role: hands over to a copy that runs already, or builds the real
// services (the microphone keeper, the sounds, the dictation state, the
// platform of the host thread) and runs the host until the user quits.
// Main thread, which becomes the host thread.

#include "base/error.h"
#include "core/command_line.h"

namespace orlato {

Status run_host_role(StartMode mode);

}  // namespace orlato
