#pragma once
// Paths to and from UTF-8 text. The program keeps every text in UTF-8; on
// Windows a std::filesystem::path holds UTF-16, and building it from a plain
// std::string would go through the ANSI code page and spoil every letter
// outside it. These two never throw; on Windows a broken UTF-8 or UTF-16
// sequence comes out as U+FFFD, on Linux the bytes pass through unchanged.
// Pure functions; any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace orlato {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace orlato
