// Measures how fast one control-pipe connection reads and answers lines: a
// mix of greetings and the protocol's errors (broken JSON, unknown commands
// and modes, a wrong protocol, a wrong type), one line at a time, each
// answer written and read before the next line. The
// endpoint is the fake one, so this is the protocol's own cost; the real
// socket adds its share on top.
//
// Prints lines per second (the goal is at least 50,000) and the answers
// written.
//
// Usage: orlato_bench_pipe [lines]   (default 100000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/pipe/pipe_service.h"
#include "fakes/fake_pipe_transport.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;

constexpr const char* k_lines[] = {
    R"({"command":"hello","protocol":1,"name":"Bench"})",
    R"({"command":"start","mode":"dance","id":"b1"})",
    R"({"command":"fly","id":"b2"})",
    R"({"command":"hello","protocol":2})",
    R"({"command":"start",)",
    R"({"id":7,"command":"stop"})",
    R"([1,2,3])",
    R"({"command":"hello","protocol":1,"name":"  Bench\u0007 two "})",
};

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 100000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: orlato_bench_pipe [lines]\n");
        return 1;
    }
    std::string input;
    input.reserve(static_cast<std::size_t>(count) * 48);
    for (long i = 0; i < count; ++i) {
        input += k_lines[i % std::size(k_lines)];
        input += '\n';
    }

    PipeService service([] {}, [](std::string_view) {});
    FakePipeRuntime runtime(service);
    service.attach(&runtime);
    runtime.complete_writes(true);
    const std::shared_ptr<FakePipeLink> link = runtime.connect();

    // A client that sends a line and reads its answer before the next, so
    // that no answer is dropped for a full reply queue.
    const Clock::time_point start = Clock::now();
    std::string_view rest = input;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n') + 1;
        link->send(rest.substr(0, end));
        rest.remove_prefix(end);
        runtime.run_pending();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::printf("lines: %ld in %.3f s\n", count, seconds);
    std::printf("lines per second: %.0f (goal at least 50000)\n", static_cast<double>(count) / seconds);
    std::printf("answers written: %zu\n", link->writes().size() - 1);
    return 0;
}
