#pragma once
// The temporary file a voice memo is recorded into while the user speaks, so
// that an hour of memo never sits in memory. The file lives in the system's
// temporary folder under a name the caller picks, and goes away when the
// object is destroyed and also when the process dies: Windows opens it
// delete-on-close, Linux unlinks it right after creating it. What goes into
// it, and how it is buffered, is the caller's business (core/audio/
// sample_file.h); this is the system's file and nothing more.
//
// One thread at a time.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace orlato {

class RecordingFile {
public:
    virtual ~RecordingFile() = default;
    // Writes all the bytes at the current position, or fails with the
    // system's reason.
    virtual Status write_bytes(const char* bytes, std::size_t size) = 0;
    virtual Status seek_to_start() = 0;
    // Reads up to size bytes; 0 at the end of the file.
    virtual Result<std::size_t> read_bytes(char* bytes, std::size_t size) = 0;
};

// Creates the file with this name in the temporary folder, exclusively.
// Nothing (and no error) when a file of that name exists already; errors are
// the system's reason alone ("No space left on device").
Result<std::optional<std::unique_ptr<RecordingFile>>> create_recording_file(std::string_view name);

}  // namespace orlato
