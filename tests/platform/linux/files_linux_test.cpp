#include <gtest/gtest.h>

#include "platform/files_reasons.h"

namespace orlato {
namespace {

TEST(FilesLinux, FailuresCarryTheSystemsReason) {
    files_reasons::expect_reasons({.parent_is_a_file = "Not a directory", .target_is_a_folder = "Is a directory"});
}

}  // namespace
}  // namespace orlato
