// The clipboard port's contract on X11, against the test X server (Xvfb),
// with xclip as the program that reads the files we put there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clipboard_support.h"

namespace orlato {

class ClipboardContractFixture : public desktop::ClipboardDesktopTest {
protected:
    Clipboard& clipboard() { return *m_clipboard; }
    std::string line_break() { return "\n"; }
    std::filesystem::path scratch() { return m_folder; }

    // The file list as file managers read it: one file URI a line, each
    // ended by CR LF, with %XX escapes for the bytes a URI cannot carry.
    std::vector<std::filesystem::path> files_on_clipboard() {
        std::vector<std::filesystem::path> files;
        const std::string list = xclip_read("text/uri-list");
        const std::string scheme = "file://";
        std::size_t start = 0;
        for (std::size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string uri = list.substr(start, end - start);
            if (uri.rfind(scheme, 0) != 0) {
                ADD_FAILURE() << "not a file URI: " << uri;
                continue;
            }
            std::string path;
            for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
                if (uri[i] == '%' && i + 2 < uri.size()) {
                    path.push_back(static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    path.push_back(uri[i]);
                }
            }
            files.emplace_back(path);
        }
        return files;
    }
};

}  // namespace orlato

#include "support/clipboard_contract.h"
