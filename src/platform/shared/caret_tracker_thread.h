#pragma once
// A caret tracker that runs a lookup function on a thread of its own
// ("orlato-caret"): the waiting, the hand-over of results and the stopping,
// apart from what a lookup asks the desktop. The lookup may block for a
// while (it asks other programs); the host never waits on it longer than it
// chooses to in wait_result.

#include <functional>
#include <memory>

#include "platform/indicator.h"

namespace orlato {

// Runs on the tracker's thread, one call at a time, and is destroyed there
// when the tracker stops.
using CaretLookupFunction = std::function<CaretLookup()>;

// Makes the lookup function on the tracker's thread, so that whatever it
// holds (a display connection, say) belongs to that thread.
using CaretLookupMaker = std::function<CaretLookupFunction()>;

// The tracker with its thread started, or null when no thread could be
// started.
std::unique_ptr<CaretTracker> start_threaded_caret_tracker(CaretLookupMaker make_lookup);

}  // namespace orlato
