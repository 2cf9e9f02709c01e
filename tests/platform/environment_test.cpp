#include "platform/environment.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

TEST(ProcessEnvironment, ReadsSetVariablesAndReportsMissingOnes) {
    // PATH exists in every test environment on both systems; this name never does.
    EXPECT_TRUE(process_environment().get("PATH").has_value());
    EXPECT_FALSE(process_environment().get("ORLATO_SURELY_NOT_SET_4711").has_value());
}

}  // namespace
}  // namespace orlato
