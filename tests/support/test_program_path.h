#pragma once
// The path of a program the build made for the tests, as the test process
// can start it: under Wine the build folder is reached through the drive Z:.

#include <string>

namespace orlato {

inline std::string test_program_path(std::string path) {
#ifdef _WIN32
    if (path.starts_with("/")) {
        for (auto& c : path) c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
#endif
    return path;
}

}  // namespace orlato
