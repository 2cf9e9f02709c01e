#pragma once
// Our ends of a child's standard streams on Linux, waited on with poll()
// together with a wake-up pipe: that is how cancel() interrupts a blocked read
// or write, since closing a descriptor that another thread is blocked on does
// not wake that thread on Linux.

#include <memory>

#include "platform/linux/posix/unique_fd.h"
#include "platform/processes.h"

namespace orlato {

std::unique_ptr<ChildReader> make_child_reader(Fd fd);
// Makes the descriptor non-blocking, so that a write never blocks outside
// the poll that cancel() can wake.
std::unique_ptr<ChildWriter> make_child_writer(Fd fd);

}  // namespace orlato
