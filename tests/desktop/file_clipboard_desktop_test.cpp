// A file put on the X11 clipboard, read by another program (xclip) from a
// real X server (Xvfb) in every form that file managers and chat programs
// ask for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "clipboard_support.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {
namespace {

class FileClipboardTest : public ClipboardDesktopTest {
protected:
    std::filesystem::path make_file(const std::string& name) {
        const std::filesystem::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << "ID3 not really an mp3";
        return path;
    }
    // Another program takes the clipboard with a text of its own and keeps
    // serving it in the background; the test waits until it does.
    void xclip_take(const std::string& text) {
        const std::filesystem::path file = m_folder / "other";
        std::ofstream(file, std::ios::binary) << text;
        command_output("xclip -selection clipboard -t UTF8_STRING -i '" + file.string() + "' >/dev/null 2>&1");
        ASSERT_TRUE(eventually([&] { return xclip_read("UTF8_STRING") == text; }));
    }
    // The folder's path as it appears in a file URI: the scratch folder's
    // name is plain ASCII without anything to encode.
    std::string folder_uri() const { return "file://" + m_folder.string() + "/"; }
};

struct NameCase {
    const char* label;
    const char* name;
    const char* encoded;  // the name as the URI carries it
};

TEST_F(FileClipboardTest, FileIsServedAsUriListGnomeFilesAndPlainPath) {
    const NameCase cases[] = {
        {"plain", "memo.mp3", "memo.mp3"},
        {"spaces and non-ASCII", "Voice memo 2026-03-07 Grüße 中文.mp3",
         "Voice%20memo%202026-03-07%20Gr%C3%BC%C3%9Fe%20%E4%B8%AD%E6%96%87.mp3"},
        // Characters that would end the path or start an escape in a URI.
        {"URI delimiters", "100% #1 ?a=b&c.mp3", "100%25%20%231%20%3Fa%3Db%26c.mp3"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::filesystem::path file = make_file(c.name);
        const Status put = m_clipboard->put_file(file);
        ASSERT_TRUE(put) << put.error().text;

        const std::string uri = folder_uri() + c.encoded;
        EXPECT_EQ(xclip_read("text/uri-list"), uri + "\r\n");
        EXPECT_EQ(xclip_read("x-special/gnome-copied-files"), "copy\n" + uri);
        EXPECT_EQ(xclip_read("UTF8_STRING"), file.string());
        EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), file.string());
        EXPECT_EQ(xclip_read("text/plain"), file.string());

        const std::string targets = xclip_read("TARGETS");
        for (const char* target : {"TARGETS", "text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING",
                                   "text/plain;charset=utf-8", "text/plain"})
            EXPECT_NE(targets.find(std::string(target) + "\n"), std::string::npos)
                << target << " missing from:\n"
                << targets;
    }
}

TEST_F(FileClipboardTest, AnotherOwnerEndsOursAndTheNextFileTakesTheClipboardBack) {
    const std::filesystem::path file = make_file("kept.mp3");
    ASSERT_TRUE(m_clipboard->put_file(file));
    ASSERT_EQ(xclip_read("text/uri-list"), folder_uri() + "kept.mp3\r\n");

    // (xclip hands its text out for any target, so only its list of
    // targets tells that the file is no longer offered.)
    xclip_take("copied elsewhere");
    const std::string targets = xclip_read("TARGETS");
    EXPECT_EQ(targets.find("text/uri-list"), std::string::npos) << targets;

    // The serving thread outlives the loss and serves the next file.
    const std::filesystem::path next = make_file("next.mp3");
    ASSERT_TRUE(m_clipboard->put_file(next));
    EXPECT_EQ(xclip_read("text/uri-list"), folder_uri() + "next.mp3\r\n");
    EXPECT_EQ(xclip_read("UTF8_STRING"), next.string());
}

// Run in a child process of its own, because the serving thread, once
// started by another test of this process, outlives a change of DISPLAY. The
// memo path opens a clipboard for each file, so this is the error it reports.
TEST(FileClipboardNoDisplayTest, FailsWithTheDisplayError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            const Result<std::unique_ptr<Clipboard>> opened = x11_desktop_session().open_clipboard();
            std::cerr << (opened ? std::string("succeeded") : opened.error().text) << std::endl;
            std::exit(opened ? 1 : 0);
        },
        testing::ExitedWithCode(0), "^opening the X display failed: DISPLAY is not set\n$");
}

}  // namespace
}  // namespace orlato::desktop
