// The Windows tray: the icon's record through Wine's tray, the drawn
// substitute icons, and where the menu opens.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"
#include "support/test_program_path.h"

#include "platform/win32/desktop_test_support.h"
#include "platform/win32/host_test_support.h"
#include "platform/win32/tray_icons_win32.h"
#include "platform/win32/tray_menu_win32.h"
#include "platform/win32/tray_win32.h"

namespace orlato {
namespace {

TEST(TrayWin32, TheIconIsAddedUpdatedShowsNoticesAndComesBackAfterTheShellRestarts) {
    struct Case {
        const char* name;
        HostIdentity identity;
    };
    const Case cases[] = {
        {"the program's own copy, with the GUID", HostIdentity{}},
        {"a separate copy, without it", host_testing::unique_identity()},
    };
    // Longer than the record's fields, with a character of two UTF-16 units
    // where the title is cut.
    const std::string long_title = std::string(62, 't') + "\xF0\x9F\x8E\x99" + "tail";
    const std::string long_text(400, 'x');
    // Wine's tray is a window of its own on the shared desktop (explorer's
    // "Wine System Tray"), which icons and notices change: with this test
    // running beside it, a test dictating into a field under Wine found its
    // field no longer in front, and the cleanup left the words as said ("The
    // caret moved while you spoke"). So the desktop is this test's alone.
    desktop_testing::DesktopTestLock lock;
    ASSERT_TRUE(lock.owned()) << "another desktop test held the desktop for 90 s";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any window of ours receives the icon's callbacks.
        desktop_testing::OwnWindow window;
        ASSERT_NE(window.get(), nullptr);
        TrayWin32 tray(window.get(), c.identity);

        auto added = tray.add(TrayImage::Idle, "Orlato: F1 to dictate\nNo speech model chosen yet");
        ASSERT_TRUE(added.has_value()) << added.error().text;
        EXPECT_EQ(*added, TrayPresence::Shown);
        if (c.identity.separate_copy()) {
            EXPECT_FALSE(tray.uses_guid());
        }

        Status updated = tray.update(TrayImage::Listening, std::string(300, 'T'));
        EXPECT_TRUE(updated.has_value()) << updated.error().text;
        for (NoticeStyle style : {NoticeStyle::Information, NoticeStyle::Warning, NoticeStyle::QuietInformation}) {
            Status shown = tray.show_notice(style, long_title, long_text);
            EXPECT_TRUE(shown.has_value()) << shown.error().text;
        }

        // What the host does on "TaskbarCreated": the shell knows no icon.
        tray.remove();
        Status back = tray.re_add();
        EXPECT_TRUE(back.has_value()) << back.error().text;
        EXPECT_TRUE(tray.update(TrayImage::Idle, "Orlato").has_value());
    }
}

TEST(TrayIconsWin32, TheSubstituteIsADiscInTheImagesColourWithTransparentCorners) {
    struct Case {
        TrayImage image;
        COLORREF disc;
    };
    const Case cases[] = {{TrayImage::Idle, RGB(0x48, 0x3d, 0x8b)}, {TrayImage::Listening, RGB(0xd3, 0x2f, 0x2f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.image));
        IconHandle icon = draw_tray_icon(c.image, 16);
        ASSERT_NE(icon.get(), nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof(colour), &colour);
        EXPECT_EQ(colour.bmWidth, 16);
        EXPECT_EQ(colour.bmHeight, 16);

        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, info.hbmColor);
        // Inside the disc, left of the bars.
        EXPECT_EQ(GetPixel(dc, 2, 8), c.disc);
        // The middle bar is white.
        EXPECT_EQ(GetPixel(dc, 7, 8), RGB(0xff, 0xff, 0xff));
        SelectObject(dc, info.hbmMask);
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0xff, 0xff, 0xff)) << "the corner is not transparent";
        EXPECT_EQ(GetPixel(dc, 2, 8), RGB(0, 0, 0)) << "the disc is not opaque";
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    // The test program has no icon resources: loading falls back to drawing.
    EXPECT_NE(load_tray_icon(TrayImage::Idle, tray_icon_size()).get(), nullptr);
}

TEST(TrayIconsWin32, TheProgramCarriesBothImagesAtEverySmallIconSize) {
    const std::u16string path = utf8_to_utf16(test_program_path(ORLATO_TRAY_ICONS_EXE));
    HMODULE program = LoadLibraryExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    for (WORD resource : {1, 2}) {
        HRSRC group = FindResourceW(program, MAKEINTRESOURCEW(resource), RT_GROUP_ICON);
        ASSERT_NE(group, nullptr) << "no icon " << resource;
        auto* directory = static_cast<BYTE*>(LockResource(LoadResource(program, group)));
        for (int size : {16, 24, 32, 48}) {
            SCOPED_TRACE(std::to_string(resource) + " at " + std::to_string(size));
            // The image the system picks for this size is one drawn at it,
            // not another one scaled.
            const int image_id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
            HRSRC image = FindResourceW(program, MAKEINTRESOURCEW(image_id), RT_ICON);
            ASSERT_NE(image, nullptr);
            const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(program, image)));
            EXPECT_EQ(header->biWidth, size);
            IconHandle icon(
                static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, 0)));
            EXPECT_NE(icon.get(), nullptr);
        }
    }
    FreeLibrary(program);
}

TEST(TrayMenuPlacement, TheMenuOpensAwayFromTheTaskbarByAMarginThatGrowsWithTheDpi) {
    struct Case {
        const char* name;
        long x, y;
        PixelRect monitor, work;
        unsigned dpi;
        MenuPlacement expected;
    };
    const PixelRect screen{0, 0, 1920, 1080};
    const PixelRect bottom_bar{0, 0, 1920, 1040};
    const Case cases[] = {
        {"bottom-right corner, taskbar at the bottom", 1910, 1060, screen, bottom_bar, 96, {1910, 1031, true, true}},
        {"the same at 150 %", 1910, 1060, screen, bottom_bar, 144, {1910, 1027, true, true}},
        {"a DPI above 960 counts as 960", 1910, 1060, screen, bottom_bar, 2000, {1910, 959, true, true}},
        {"a DPI below 96 counts as 96", 1910, 1060, screen, bottom_bar, 48, {1910, 1031, true, true}},
        {"taskbar at the top", 5, 10, screen, {0, 40, 1920, 1080}, 96, {5, 48, false, false}},
        {"taskbar on the left", 30, 500, screen, {60, 0, 1920, 1080}, 96, {68, 500, false, false}},
        {"a point inside the work area stays", 700, 800, screen, bottom_bar, 96, {700, 800, false, true}},
        {"a monitor left of the main one", -10, 1070, {-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}, 96,
         {-10, 1031, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuPlacement placed = place_menu(c.x, c.y, c.monitor, c.work, c.dpi);
        EXPECT_EQ(placed.x, c.expected.x);
        EXPECT_EQ(placed.y, c.expected.y);
        EXPECT_EQ(placed.right_align, c.expected.right_align);
        EXPECT_EQ(placed.bottom_align, c.expected.bottom_align);
    }
}

}  // namespace
}  // namespace orlato
