#pragma once
// Whole-file reading and safe replacement of a file's contents. Errors
// carry the system's reason for the failure as their text ("Permission denied"
// on Linux, the system message without its closing full stop on Windows);
// callers put their own phrase in front. Any thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

enum class ReadFailure {
    NotFound,    // the file, or a folder on its path, does not exist
    Unreadable,  // anything else: no access, a folder, a read error
};

struct ReadFileError {
    ReadFailure failure = ReadFailure::Unreadable;
    Error error;  // the system's reason
};

// The whole contents of a file, as bytes.
std::expected<std::string, ReadFileError> read_file_contents(const std::filesystem::path& path);
// The first bytes of a file, at most max_bytes of them (fewer when the file is
// shorter), without reading the rest: a model's header out of gigabytes.
std::expected<std::string, ReadFileError> read_file_start(const std::filesystem::path& path,
                                                          std::size_t max_bytes);

// Replaces the file's contents so that at every moment the file holds either
// the old or the new contents in full: the folder and its parents are created
// when missing, the text is written and flushed to "<name>.tmp" beside the file,
// which is then renamed over it. On failure the temporary file is removed and
// the old file is left as it was.
Status replace_file_contents(const std::filesystem::path& path, std::string_view contents);

// Creates the folder and any missing parents; an existing folder is success.
Status create_folders(const std::filesystem::path& folder);

}  // namespace orlato
