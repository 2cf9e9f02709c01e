#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <system_error>

#include "base/path_text.h"
#include "base/unicode.h"
#include "base/windows_command_line.h"
#include "platform/environment.h"
#include "platform/process_info.h"

namespace orlato {
namespace {

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

FolderLayout folder_layout() {
    return FolderLayout::Windows;
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

std::optional<std::filesystem::path> executable_path() {
    // GetModuleFileNameW cuts the path to the buffer and says so only through
    // the returned length, so the buffer grows until the path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> command_line_arguments(int, char**) {
    const wchar_t* line = GetCommandLineW();
    std::u16string_view text = line != nullptr ? std::u16string_view(reinterpret_cast<const char16_t*>(line))
                                               : std::u16string_view();
    std::vector<std::u16string> split = split_command_line(text);
    std::vector<std::string> args;
    // The first one is the program name.
    for (std::size_t i = 1; i < split.size(); ++i) args.push_back(utf16_to_utf8(split[i]));
    return args;
}

void prepare_standard_streams() {
    // In text mode the C runtime writes CR LF for each line feed; our output
    // is the same bytes on both systems. Standard input is left to whoever
    // reads it. A GUI program started without redirection has no standard
    // handles at all, and the runtime may treat a mode change on such a
    // stream as an invalid parameter, so only real ones are touched.
    auto make_binary = [](FILE* stream, DWORD which) {
        HANDLE handle = GetStdHandle(which);
        int fd = _fileno(stream);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || fd < 0) return;
        _setmode(fd, _O_BINARY);
    };
    make_binary(stdout, STD_OUTPUT_HANDLE);
    make_binary(stderr, STD_ERROR_HANDLE);
}

void show_error_box(std::string_view text) {
    std::u16string message = utf8_to_utf16(text);
    std::u16string caption = u"Orlato";
    MessageBoxW(nullptr, wide(message), wide(caption), MB_ICONERROR | MB_OK);
}

}  // namespace orlato
