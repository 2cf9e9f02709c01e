#pragma once
// Support for the tests of the Windows clipboard: the files of the
// dropped-file list as another program reads them.

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/clipboard_win32.h"

namespace orlato::desktop_testing {

// Every path of the dropped-file list on the clipboard, as a program that
// pastes files reads them.
inline std::vector<std::wstring> dropped_files() {
    std::vector<std::wstring> files;
    if (!open_clipboard()) return files;
    if (auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP)); drop != nullptr) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
            files.push_back(name);
        }
    }
    CloseClipboard();
    return files;
}

}  // namespace orlato::desktop_testing
