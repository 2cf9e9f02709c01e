// Starts the program named by its first argument once from main and once
// from the destructor of a static object that was made before the first
// start, so that it goes after everything the first start made. It prints
// "late: started" or "late: failed: <reason>" from the destructor; the test
// only asks that it ends, and says what it printed.

#include <cstdio>
#include <string>

#include "platform/processes.h"

namespace {

orlato::ChildSpec spec_of(const char* program) {
    orlato::ChildSpec spec;
    spec.program = program;
    spec.lookup = orlato::ProgramLookup::AsGiven;
    return spec;
}

struct LateStart {
    const char* program = nullptr;
    ~LateStart() {
        if (program == nullptr) return;
        auto child = orlato::start_child(spec_of(program));
        if (child) {
            (void)(*child)->wait();
            std::printf("late: started\n");
        } else {
            std::printf("late: failed: %s\n", child.error().error.text.c_str());
        }
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    static LateStart late;
    late.program = argv[1];
    auto first = orlato::start_child(spec_of(argv[1]));
    if (!first) {
        std::printf("first: failed: %s\n", first.error().error.text.c_str());
        return 1;
    }
    (void)(*first)->wait();
    std::printf("first: started\n");
    std::fflush(stdout);
    return 0;
}
