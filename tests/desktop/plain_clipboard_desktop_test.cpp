// An action's output copied to the X11 clipboard, read by another program
// (xclip) from a real X server (Xvfb): the copy outlives nothing but the
// clipboard itself, and line breaks arrive as X11 programs expect them.

#include <gtest/gtest.h>

#include <string>

#include "clipboard_support.h"

namespace orlato::desktop {
namespace {

using PlainClipboardTest = ClipboardDesktopTest;

TEST_F(PlainClipboardTest, CopiedLinesArriveWithLineFeedsAndANewCopyReplacesTheOld) {
    ASSERT_TRUE(m_clipboard->put_plain_text("first line\r\nsecond – zweite\r\n\r\nend").has_value());
    EXPECT_TRUE(eventually([&] { return xclip_read("UTF8_STRING") == "first line\nsecond – zweite\n\nend"; }));
    EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), "first line\nsecond – zweite\n\nend");

    ASSERT_TRUE(m_clipboard->put_plain_text("only this").has_value());
    EXPECT_TRUE(eventually([&] { return xclip_read("UTF8_STRING") == "only this"; }));
}

}  // namespace
}  // namespace orlato::desktop
