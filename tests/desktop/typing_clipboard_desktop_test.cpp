// The X11 clipboard of the desktop adapter against a real X server (Xvfb),
// with xclip as the other program that owns or reads the selections, and the
// GTK field for real copies and pastes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "clipboard_support.h"
#include "platform/desktop.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {
namespace {

class X11ClipboardTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ORLATO_REQUIRE_X_DISPLAY();
        Result<std::unique_ptr<Desktop>> opened = x11_desktop_session().open_desktop();
        ASSERT_TRUE(opened) << opened.error().text;
        m_desktop = std::move(*opened);
    }

    std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Another program takes the selection and serves the bytes as `target`;
    // xclip stays in the background until somebody else owns the selection.
    // Its first process ends before the one left behind has taken the
    // selection, so the test waits until that one lists the target.
    void xclip_own(const std::string& selection, const std::string& target, const std::string& bytes) {
        const std::filesystem::path file = write_file("owned-" + selection, bytes);
        command_output("xclip -selection " + selection + " -t '" + target + "' -i '" + file.string() +
                       "' >/dev/null 2>&1");
        ASSERT_TRUE(eventually([&] {
            const std::string targets =
                command_output("xclip -selection " + selection + " -o -t TARGETS 2>/dev/null");
            return targets.find(target) != std::string::npos;
        }));
    }
    std::string xclip_read(const std::string& target) { return desktop::xclip_read(m_folder, target); }
    Clipboard& board() { return m_desktop->clipboard(); }

    std::unique_ptr<Desktop> m_desktop;
};

TEST_F(X11ClipboardTest, PutTextIsServedToOtherProgramsAndHiddenFromHistory) {
    const std::string text = "Grüße 😀\nzweite Zeile";
    ASSERT_TRUE(board().put_hidden_text(text));
    EXPECT_EQ(xclip_read("UTF8_STRING"), text);
    EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), text);
    EXPECT_EQ(xclip_read("x-kde-passwordManagerHint"), "secret");
    // Latin-1 for the programs that ask for STRING.
    EXPECT_EQ(xclip_read("STRING"),
              "Gr\xFC\xDF"
              "e ?\nzweite Zeile");
    EXPECT_EQ(board().read_text(), text);
}

TEST_F(X11ClipboardTest, ReadsTheTextOfAnotherOwnerFromEitherSelection) {
    xclip_own("clipboard", "UTF8_STRING", "vom Clipboard – 中文");
    xclip_own("primary", "UTF8_STRING", "selected text\nwith two lines");
    EXPECT_EQ(board().read_text(), "vom Clipboard – 中文");
    EXPECT_EQ(board().read_primary_selection(), "selected text\nwith two lines");
}

struct RoundTripCase {
    const char* name;
    const char* target;
    std::size_t size;  // bytes of generated data; 0 for the fixed text
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class X11ClipboardRoundTripTest : public X11ClipboardTest,
                                  public testing::WithParamInterface<RoundTripCase> {};

// Data larger than one request travels in pieces (INCR) both ways: from
// xclip into the snapshot, and from our server back to xclip.
TEST_P(X11ClipboardRoundTripTest, RestoredSnapshotServesTheOldDataAgain) {
    const RoundTripCase& c = GetParam();
    std::string data = "<b>fett</b> und <i>schräg</i>";
    if (c.size > 0) {
        data.resize(c.size);
        std::uint32_t seed = 7;
        for (char& byte : data) byte = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    xclip_own("clipboard", c.target, data);

    const std::optional<ClipboardSnapshot> snapshot = board().take_snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->entries().size(), 1u) << "xclip serves one target besides TARGETS";
    EXPECT_EQ(snapshot->entries()[0].bytes.size(), data.size());
    EXPECT_TRUE(snapshot->entries()[0].bytes == data);

    ASSERT_TRUE(board().put_hidden_text("borrowed for a paste"));
    ASSERT_TRUE(board().restore_snapshot(*snapshot));
    const std::string served = xclip_read(c.target);
    EXPECT_EQ(served.size(), data.size());
    EXPECT_TRUE(served == data);
    EXPECT_EQ(xclip_read("UTF8_STRING"), "") << "the borrowed text is gone";
}

INSTANTIATE_TEST_SUITE_P(Data, X11ClipboardRoundTripTest,
                         testing::Values(RoundTripCase{"Html", "text/html", 0},
                                         RoundTripCase{"LargeImage", "image/png", 3 * 1024 * 1024 + 17}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(X11ClipboardTest, ClipboardOverTheSizeLimitGivesNoSnapshot) {
    xclip_own("clipboard", "image/png", std::string(ClipboardSnapshot::k_size_limit + 1, 'x'));
    EXPECT_FALSE(board().take_snapshot());
}

TEST_F(X11ClipboardTest, EmptySnapshotLeavesTheClipboardEmpty) {
    xclip_own("clipboard", "UTF8_STRING", "something");
    ASSERT_TRUE(board().restore_snapshot(ClipboardSnapshot{}));
    EXPECT_EQ(board().read_text(), std::nullopt);
    const std::optional<ClipboardSnapshot> snapshot = board().take_snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->entries().empty());
}

TEST_F(X11ClipboardTest, SequenceCountsEveryNewOwnerAtOnce) {
    const std::uint64_t start = board().sequence();
    EXPECT_EQ(board().sequence(), start) << "nothing happened";
    xclip_own("clipboard", "UTF8_STRING", "another program");
    ASSERT_TRUE(eventually([&] { return board().sequence() != start; }));
    // Our own change must show at once: the paste path compares the number
    // right after putting its text there.
    const std::uint64_t before_put = board().sequence();
    ASSERT_TRUE(board().put_hidden_text("ours"));
    const std::uint64_t after_put = board().sequence();
    EXPECT_NE(after_put, before_put);
    EXPECT_EQ(board().read_text(), "ours");
    EXPECT_EQ(board().sequence(), after_put) << "reading changes nothing";
}

TEST_F(X11ClipboardTest, CtrlChordsCopyFromAndPasteIntoARealField) {
    GtkField field;
    ASSERT_NE(field.window(), 0u);
    ASSERT_TRUE(board().put_hidden_text("naïve 中文 😀"));
    m_desktop->press_ctrl_chord(Key::V);
    EXPECT_EQ(field.wait_for_text("naïve 中文 😀"), "naïve 中文 😀");

    field.set_text("copy me\nplease");
    field.select_all();
    const std::uint64_t before = board().sequence();
    m_desktop->press_ctrl_chord(Key::C);
    ASSERT_TRUE(eventually([&] { return board().sequence() != before; }));
    EXPECT_EQ(board().read_text(), "copy me\nplease");
}

}  // namespace
}  // namespace orlato::desktop
