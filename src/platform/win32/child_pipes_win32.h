#pragma once
// Our ends of a child's standard streams on Windows. Anonymous pipes cannot
// be read asynchronously, and a synchronous ReadFile cannot be interrupted
// reliably from another thread, so a reader asks PeekNamedPipe how much is
// waiting and sleeps briefly when nothing is; that is what lets cancel() stop
// it. A writer writes in pieces, so that cancel() is seen between them.

#include <memory>

#include "platform/processes.h"
#include "platform/win32/unique_handle.h"

namespace orlato {

std::unique_ptr<ChildReader> make_child_reader(Handle pipe);
std::unique_ptr<ChildWriter> make_child_writer(Handle pipe);

}  // namespace orlato
