// The snapshot value of the clipboard port: its size limit.

#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace orlato {
namespace {

TEST(ClipboardSnapshotLimit, AllowsExactly64MiBAndFailsBeyondIt) {
    ClipboardSnapshot snapshot;
    EXPECT_TRUE(snapshot.add({1, std::string(ClipboardSnapshot::k_size_limit - 1, 'a')}));
    EXPECT_TRUE(snapshot.add({7, "b"}));
    EXPECT_EQ(snapshot.total_size(), 67108864u);
    EXPECT_TRUE(snapshot.add({16, ""}));
    EXPECT_FALSE(snapshot.add({13, "c"}));
    EXPECT_EQ(snapshot.entries().size(), 3u);
    EXPECT_EQ(snapshot.total_size(), 67108864u);
}

}  // namespace
}  // namespace orlato
