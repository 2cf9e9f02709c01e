// The Windows clipboard under Wine: snapshots that put every format back
// exactly, the formats that make a snapshot impossible, the paste text with
// its marker for clipboard monitors, and the text read after a copy.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/desktop_test_support.h"
#include "platform/win32/clipboard_win32.h"

namespace orlato {
namespace {

using namespace desktop_testing;
using namespace std::string_literals;

using Formats = std::vector<std::pair<UINT, std::string>>;

std::string units_as_bytes(std::u16string_view units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
}

// Puts exactly these formats on the clipboard, as another program would.
bool set_clipboard(const Formats& formats) {
    if (!open_clipboard()) return false;
    bool ok = EmptyClipboard() != FALSE;
    for (const auto& [format, bytes] : formats) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
        void* data = block != nullptr ? GlobalLock(block) : nullptr;
        if (data == nullptr) return CloseClipboard(), false;
        std::memcpy(data, bytes.data(), bytes.size());
        GlobalUnlock(block);
        if (SetClipboardData(format, block) == nullptr) {
            GlobalFree(block);
            ok = false;
        }
    }
    return CloseClipboard() != FALSE && ok;
}

int clipboard_format_count() {
    if (!open_clipboard()) return -1;
    const int count = CountClipboardFormats();
    CloseClipboard();
    return count;
}

// A 2 x 1 pixel, 24-bit device-independent bitmap.
std::string small_dib() {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = 2;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = 8;  // rows are padded to four bytes
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes += "\x10\x20\x30\x40\x50\x60\x00\x00"s;
    return bytes;
}

class DesktopClipboard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_lock.owned()) << "another desktop test held the desktop for 90 s"; }

    DesktopTestLock m_lock;
    ClipboardWin32 m_clipboard;
};

TEST_F(DesktopClipboard, ASnapshotPutsEveryFormatBackExactly) {
    const UINT custom = RegisterClipboardFormatW(L"Orlato test format");
    ASSERT_NE(custom, 0u);
    const std::string text = units_as_bytes(u"copied ✓ text\r\nline two\0"s);
    const std::string binary = "\x00\x01 binary \xff\x00"s;
    const std::string dib = small_dib();
    const UINT html = RegisterClipboardFormatW(L"HTML Format");
    const std::string fragment = "Version:0.9\r\n<b>copied</b>";
    ASSERT_TRUE(set_clipboard({{CF_UNICODETEXT, text}, {custom, binary}, {CF_DIB, dib}, {html, fragment}}));

    std::optional<ClipboardSnapshot> snapshot = m_clipboard.take_snapshot();
    ASSERT_TRUE(snapshot.has_value());
    // The bitmap handle the system offers beside the DIB is left out; it is
    // made again from the DIB.
    for (const ClipboardEntry& entry : snapshot->entries()) EXPECT_NE(entry.format, static_cast<std::uint32_t>(CF_BITMAP));

    ASSERT_TRUE(m_clipboard.put_hidden_text("something else"));
    ASSERT_TRUE(m_clipboard.restore_snapshot(*snapshot));
    EXPECT_EQ(clipboard_format(CF_UNICODETEXT), text);
    EXPECT_EQ(clipboard_format(custom), binary);
    EXPECT_EQ(clipboard_format(html), fragment);
    std::optional<std::string> dib_back = clipboard_format(CF_DIB);
    ASSERT_TRUE(dib_back.has_value());
    EXPECT_EQ(dib_back->substr(0, dib.size()), dib);
    EXPECT_EQ(m_clipboard.read_text(), "copied ✓ text\r\nline two");
    // The marker of our own paste text went with it.
    EXPECT_EQ(clipboard_format(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")),
              std::nullopt);
}

TEST_F(DesktopClipboard, AnEmptyClipboardIsAnEmptySnapshotAndIsEmptiedAgainOnRestore) {
    ASSERT_TRUE(set_clipboard({}));
    std::optional<ClipboardSnapshot> snapshot = m_clipboard.take_snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_TRUE(snapshot->entries().empty());
    ASSERT_TRUE(m_clipboard.put_hidden_text("pasted"));
    ASSERT_TRUE(m_clipboard.restore_snapshot(*snapshot));
    EXPECT_EQ(clipboard_format_count(), 0);
}

TEST_F(DesktopClipboard, FormatsThatCannotBePutBackMeanNoSnapshot) {
    const std::string text = units_as_bytes(u"kept\0"s);
    struct Case {
        const char* name;
        Formats formats;
    };
    const Case cases[] = {
        {"private format", {{CF_UNICODETEXT, text}, {CF_PRIVATEFIRST + 5, "private"}}},
        {"display format", {{CF_DSPTEXT, "shown by its owner"}, {CF_UNICODETEXT, text}}},
        {"over 64 MiB", {{CF_UNICODETEXT, text}, {RegisterClipboardFormatW(L"Orlato big format"),
                                                  std::string(ClipboardSnapshot::k_size_limit, 'x')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_clipboard(c.formats));
        EXPECT_FALSE(m_clipboard.take_snapshot().has_value());
    }
}

TEST_F(DesktopClipboard, PasteTextHasWindowsLineBreaksAndTheMonitorMarker) {
    const std::uint64_t before = m_clipboard.sequence();
    ASSERT_TRUE(m_clipboard.put_hidden_text("line one\nline two ✓\r\nthree"));
    EXPECT_NE(m_clipboard.sequence(), before);
    EXPECT_EQ(clipboard_format(CF_UNICODETEXT), units_as_bytes(u"line one\r\nline two ✓\r\nthree\0"s));
    EXPECT_EQ(clipboard_format(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")),
              "\0\0\0\0"s);
    EXPECT_EQ(m_clipboard.read_text(), "line one\r\nline two ✓\r\nthree");
}

TEST_F(DesktopClipboard, ClipboardTextEndsAtTheFirstNulAndLoneSurrogatesBecomeReplacements) {
    const char16_t units[] = {u'x', 0xD800, u'y', 0xDC00, u'\0', u'z', u'\0'};
    ASSERT_TRUE(set_clipboard({{CF_UNICODETEXT, units_as_bytes(std::u16string_view(units, 7))}}));
    EXPECT_EQ(m_clipboard.read_text(), "x\xEF\xBF\xBDy\xEF\xBF\xBD");

    ASSERT_TRUE(set_clipboard({{RegisterClipboardFormatW(L"Orlato test format"), "no text here"}}));
    EXPECT_EQ(m_clipboard.read_text(), std::nullopt);
}

}  // namespace
}  // namespace orlato
