#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/processes.h"
#include "support/eventually.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// A child asked for while the program's static objects go (the text engine's
// thread restarting its server as the program ends) must not wait for ever
// on the thread that starts children, which may be gone by then: the program
// would hang instead of ending.
TEST(LateSpawn, AStartAskedForAsTheProgramEndsFailsAndTheProgramEnds) {
    ChildSpec spec;
    spec.program = ORLATO_LATE_SPAWN;
    spec.arguments = {"/bin/true"};
    spec.output = ChildStream::Pipe;
    auto child = start_child(spec);
    ASSERT_TRUE(child.has_value()) << child.error().error.text;
    std::string said;
    std::thread reader([&said, output = (*child)->take_output()] {
        for (std::string piece = output->read_some(4096); !piece.empty(); piece = output->read_some(4096))
            said += piece;
    });
    const bool ended = testing_support::eventually([&] {
        auto status = (*child)->exit_status();
        return status && status->has_value();
    }, 10s);
    if (!ended) (void)(*child)->terminate_and_wait();
    reader.join();
    ASSERT_TRUE(ended) << "the program hung while it ended; it said: " << said;
    EXPECT_EQ(said, "first: started\nlate: failed: the program is ending\n");
    EXPECT_EQ(*(*child)->exit_status(), 0);
}

}  // namespace
}  // namespace orlato
