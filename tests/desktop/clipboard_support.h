#pragma once
// The fixture of the X11 clipboard tests: a clipboard of the system opened
// on the test X server, and xclip as the other program that reads the
// CLIPBOARD selection.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clipboard.h"
#include "typing_support.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {

// What another program reads from CLIPBOARD as `target`, byte for byte
// (xclip's output goes to a file in the folder, so trailing line breaks stay).
inline std::string xclip_read(const std::filesystem::path& folder, const std::string& target) {
    const std::filesystem::path file = folder / "read";
    command_output("xclip -selection clipboard -o -t '" + target + "' >'" + file.string() + "' 2>/dev/null");
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ClipboardDesktopTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ORLATO_REQUIRE_X_DISPLAY();
        Result<std::unique_ptr<Clipboard>> opened = x11_desktop_session().open_clipboard();
        ASSERT_TRUE(opened) << opened.error().text;
        m_clipboard = std::move(*opened);
    }

    std::string xclip_read(const std::string& target) { return desktop::xclip_read(m_folder, target); }

    std::unique_ptr<Clipboard> m_clipboard;
};

}  // namespace orlato::desktop
