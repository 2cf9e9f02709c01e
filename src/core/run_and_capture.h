#pragma once
// Running a program to its end and keeping what it printed, on top of the
// system's process launcher (platform/processes.h). Any thread.

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/processes.h"

namespace orlato {

struct CapturedOutput {
    std::string output;  // standard output
    std::string errors;  // standard error
    int exit_status = 0;
};

// Runs the program to its end with both output streams captured, standard
// input from nowhere, ending with us (the streams, lifetime and lookup of the
// spec are set here). A program still running after the limit is ended and
// the call fails with "it did not finish in time". Starts the threads
// "orlato-run-out" and "orlato-run-err" for the time of the call.
Result<CapturedOutput> run_and_capture(ChildSpec spec, std::chrono::milliseconds limit);

}  // namespace orlato
