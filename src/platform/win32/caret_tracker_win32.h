#pragma once
// Finds the text caret of the foreground window for the indicator, on a
// thread of its own ("orlato-caret"), because asking another program's
// accessibility object may block for as long as that program does.
//
// Made and driven from the host thread; the lookups run on the tracker's
// thread.

#include <memory>

#include "platform/indicator.h"

namespace orlato {

// A tracker whose thread runs, or null when the thread could not be started.
std::unique_ptr<CaretTracker> start_win32_caret_tracker();

}  // namespace orlato
