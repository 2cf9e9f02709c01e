// An action's output copied to the X11 clipboard, read by another program
// (xclip) from a real X server (Xvfb): the copy outlives nothing but the
// clipboard itself, and line breaks arrive as X11 programs expect them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/plain_clipboard.h"
#include "typing_support.h"

namespace orlato::desktop {
namespace {

class PlainClipboardTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ORLATO_REQUIRE_X_DISPLAY();
    }

    std::string xclip_read(const std::string& target) {
        const std::filesystem::path file = m_folder / "read";
        command_output("xclip -selection clipboard -o -t '" + target + "' >'" + file.string() + "' 2>/dev/null");
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(PlainClipboardTest, CopiedLinesArriveWithLineFeedsAndANewCopyReplacesTheOld) {
    ASSERT_TRUE(put_clipboard_plain_text("first line\r\nsecond – zweite\r\n\r\nend").has_value());
    EXPECT_TRUE(eventually([&] { return xclip_read("UTF8_STRING") == "first line\nsecond – zweite\n\nend"; }));
    EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), "first line\nsecond – zweite\n\nend");

    ASSERT_TRUE(put_clipboard_plain_text("only this").has_value());
    EXPECT_TRUE(eventually([&] { return xclip_read("UTF8_STRING") == "only this"; }));
}

}  // namespace
}  // namespace orlato::desktop
