#pragma once
// The command-line tools. Main thread; each runs to completion.

#include "base/error.h"
#include "core/command_line.h"

namespace orlato {

Status run_tool(const role::Tool& tool);

}  // namespace orlato
