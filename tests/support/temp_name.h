#pragma once

// A temporary folder name no other test process can be using at the same
// time. Names built from an object's address are not that: AddressSanitizer
// lays out the heap the same way in every process, so tests run side by side
// got the same folder and removed each other's files.

#include <filesystem>
#include <random>
#include <string>

namespace orlato::testing_support {

inline std::filesystem::path unique_temp_path(const std::string& prefix) {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           (prefix + std::to_string(random()) + "-" + std::to_string(random()));
}

}  // namespace orlato::testing_support
