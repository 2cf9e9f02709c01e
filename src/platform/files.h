#pragma once
// Whole-file reading and safe replacement of a file's contents. Errors
// carry the system's reason for the failure as their text ("Permission denied"
// on Linux, the system message without its closing full stop on Windows);
// callers put their own phrase in front. Any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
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

// Replaces the file's contents so that at every moment the file holds either
// the old or the new contents in full: the folder and its parents are created
// when missing, the text is written and flushed to "<name>.tmp" beside the file,
// which is then renamed over it. On failure the temporary file is removed and
// the old file is left as it was.
Status replace_file_contents(const std::filesystem::path& path, std::string_view contents);

// Creates the folder and any missing parents; an existing folder is success.
Status create_folders(const std::filesystem::path& folder);

// Files read and written piece by piece, for downloads too large to hold in
// memory. One object belongs to one thread at a time; dropping it closes the
// file (a writer's last bytes should be made safe with finish() first).
class FileReader {
public:
    virtual ~FileReader() = default;
    // Up to buffer.size() bytes; 0 at the end of the file.
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Writes all the bytes.
    virtual Status write(std::string_view bytes) = 0;
    // Flushes the bytes to the disk and closes the file.
    virtual Status finish() = 0;
};

enum class WriteStart {
    Empty,   // created, or emptied when it exists
    Append,  // created, or written on at its end
};

// Others may keep the file open meanwhile; reading does not stand in their way.
Result<std::unique_ptr<FileReader>> open_file_reader(const std::filesystem::path& path);
Result<std::unique_ptr<FileWriter>> open_file_writer(const std::filesystem::path& path, WriteStart start);

// The size of a regular file; nothing when there is none at the path (or a
// folder stands there, or its size cannot be read).
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path);

// Deletes a file; one that does not exist is success.
Status remove_file(const std::filesystem::path& path);
// Deletes a folder with all it holds; one that does not exist is success.
Status remove_folder_tree(const std::filesystem::path& path);
// Renames a file or folder on the same drive. An existing file at `to` is
// replaced; an existing folder there is an error.
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orlato
