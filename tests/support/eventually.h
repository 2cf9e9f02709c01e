#pragma once
// A wait for something another thread or process does: the tests poll for
// the state they expect instead of sleeping for a guessed time.

#include <chrono>
#include <thread>

namespace orlato::testing_support {

// Polls until the condition holds or the time passes; false on time-out.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orlato::testing_support
