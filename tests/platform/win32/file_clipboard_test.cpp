// A file put on the Windows clipboard as a dropped-file list, read back the
// way Explorer and chat programs read it: the block byte for byte and through
// DragQueryFileW.

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clipboard_test_support.h"
#include "platform/win32/clipboard_win32.h"
#include "platform/win32/com_util.h"
#include "platform/win32/desktop_test_support.h"

namespace orlato {
namespace {

using namespace desktop_testing;

bool put_text(const wchar_t* text) {
    if (!open_clipboard()) return false;
    EmptyClipboard();
    const std::size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    const bool set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    if (!set) GlobalFree(block);
    return CloseClipboard() && set;
}

class FileClipboardTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_lock.owned()); }
    DesktopTestLock m_lock;
    ClipboardWin32 m_clipboard;
};

TEST_F(FileClipboardTest, BlockIsADroppedFileListOfTheFullPath) {
    const std::wstring path = L"C:\\Users\\Test\\Voice memo 2026-03-07 10.05.03 Gr\u00fc\u00dfe \u4e2d\u6587.mp3";
    ASSERT_TRUE(put_text(L"replaced"));
    const Status put = m_clipboard.put_file(path);
    ASSERT_TRUE(put) << put.error().text;

    const std::optional<std::string> block = clipboard_format(CF_HDROP);
    ASSERT_TRUE(block);
    const std::size_t expected_size = 20 + (path.size() + 2) * 2;
    ASSERT_EQ(block->size(), expected_size);
    DROPFILES header{};
    std::memcpy(&header, block->data(), sizeof header);
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(header.pt.x, 0);
    EXPECT_EQ(header.pt.y, 0);
    EXPECT_EQ(header.fNC, FALSE);
    EXPECT_EQ(header.fWide, TRUE);
    std::wstring units((path.size() + 2), L'\x1');
    std::memcpy(units.data(), block->data() + 20, units.size() * 2);
    EXPECT_TRUE(units == path + std::wstring(2, L'\0')) << "the path, its zero unit and the list's zero unit";
    // Nothing of the block's rounding up may look like a second file.
    EXPECT_EQ(dropped_files(), std::vector<std::wstring>{path});

    EXPECT_FALSE(clipboard_format(CF_UNICODETEXT)) << "the clipboard was emptied first";
}

// Another program holding the clipboard: a short hold is waited out, a long
// one fails with the system's reason and leaves what was there.
TEST_F(FileClipboardTest, ClipboardHeldByAnotherThread) {
    struct Case {
        const char* label;
        std::chrono::milliseconds hold;
        bool succeeds;
    };
    const Case cases[] = {{"short hold", std::chrono::milliseconds(15), true},
                          {"long hold", std::chrono::milliseconds(1500), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(put_text(L"before"));
        std::atomic<bool> holding = false;
        // The holder opens the clipboard with a window of its own, as another
        // program does; Wine lets a second thread of the same process open a
        // clipboard that was opened without a window.
        std::thread holder([&] {
            HWND window = CreateWindowExW(0, L"Static", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
            if (window != nullptr && OpenClipboard(window)) {
                holding = true;
                std::this_thread::sleep_for(c.hold);
                CloseClipboard();
            }
            if (window != nullptr) DestroyWindow(window);
        });
        ASSERT_TRUE(wait_until([&] { return holding.load(); }));
        const Status put = m_clipboard.put_file(L"C:\\memos\\held.mp3");
        holder.join();
        if (c.succeeds) {
            EXPECT_TRUE(put) << put.error().text;
            EXPECT_EQ(dropped_files(), std::vector<std::wstring>{L"C:\\memos\\held.mp3"});
        } else {
            ASSERT_FALSE(put);
            EXPECT_EQ(put.error().text,
                      "opening the clipboard: " + hresult_reason(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
            EXPECT_TRUE(dropped_files().empty());
            EXPECT_TRUE(clipboard_format(CF_UNICODETEXT));
        }
    }
}

}  // namespace
}  // namespace orlato
