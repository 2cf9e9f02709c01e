// The clipboard port's contract on Windows, under Wine.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/win32/clipboard_test_support.h"
#include "platform/win32/desktop_session_win32.h"
#include "platform/win32/desktop_test_support.h"

namespace orlato {

class ClipboardContractFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_lock.owned()) << "another desktop test held the desktop for 90 s";
        Result<std::unique_ptr<Clipboard>> opened = win32_desktop_session().open_clipboard();
        ASSERT_TRUE(opened) << opened.error().text;
        m_clipboard = std::move(*opened);

        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("orlato-clipboard-") + info->test_suite_name() + "-" + info->name() + "-" +
                           std::to_string(GetCurrentProcessId());
        for (char& c : name) c = c == '/' ? '-' : c;
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The folder as the current folder names it, which is the form a
        // relative path is completed to.
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        m_scratch = std::filesystem::current_path();
        std::filesystem::current_path(before);
    }
    void TearDown() override {
        std::error_code error;
        if (!m_scratch.empty()) std::filesystem::remove_all(m_scratch, error);
    }

    Clipboard& clipboard() { return *m_clipboard; }
    std::string line_break() { return "\r\n"; }
    std::filesystem::path scratch() { return m_scratch; }
    std::vector<std::filesystem::path> files_on_clipboard() {
        std::vector<std::filesystem::path> files;
        for (const std::wstring& file : desktop_testing::dropped_files()) files.emplace_back(file);
        return files;
    }

private:
    desktop_testing::DesktopTestLock m_lock;
    std::unique_ptr<Clipboard> m_clipboard;
    std::filesystem::path m_scratch;
};

}  // namespace orlato

#include "support/clipboard_contract.h"
