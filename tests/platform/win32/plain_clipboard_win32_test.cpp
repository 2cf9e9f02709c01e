// An ordinary copy: the text alone, unmarked, so that clipboard history keeps it.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"
#include "platform/win32/clipboard_win32.h"

namespace orlato {
namespace {

TEST(PlainClipboard, PutsTheTextAloneWithoutTheHistoryMark) {
    // The accented letter is two bytes here but one UTF-16 unit on the clipboard, so the
    // conversion is tested both ways.
    const std::string text = "first line\r\nsecond caf\xC3\xA9";
    ClipboardWin32 clipboard;
    ASSERT_TRUE(clipboard.put_plain_text(text).has_value());
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    std::string read;
    if (data != nullptr) {
        // The memory belongs to the clipboard: copy the text before unlocking, and do not free it.
        const auto* units = static_cast<const char16_t*>(GlobalLock(data));
        if (units != nullptr) read = utf16_to_utf8(units);
        GlobalUnlock(data);
    }
    // Registering a name that already exists returns its existing number, so this matches a mark
    // set elsewhere.
    const UINT mark = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
    const bool marked = IsClipboardFormatAvailable(mark) != FALSE;
    CloseClipboard();
    EXPECT_EQ(read, text);
    EXPECT_FALSE(marked);
}

}  // namespace
}  // namespace orlato
