#pragma once
// The temporary file a voice memo is recorded into while the user speaks, so
// that an hour of memo never sits in memory: raw samples (signed 16-bit
// little-endian, mono, no header) in the system's temporary folder, named
// "Orlato recording " + process id + " " + counter + ".pcm". The file goes
// away when the object is destroyed, and also when the process dies: Windows
// opens it delete-on-close, Linux unlinks it right after creating it.
// One thread at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"

namespace orlato {

class RecordingFile {
public:
    virtual ~RecordingFile() = default;
    // Appends samples (buffered; errors carry the system's reason).
    virtual Status write(std::span<const std::int16_t> samples) = 0;
    // Writes out the buffer and goes back to the first sample.
    virtual Status rewind() = 0;
    // Reads the next samples; 0 at the end.
    virtual Result<std::size_t> read(std::span<std::int16_t> buffer) = 0;
};

// The part both systems share: samples gather in a 64 KiB buffer before they
// go to the file, and reads hand out whole samples only. An adapter supplies
// the three file operations on its own handle.
class BufferedRecordingFile : public RecordingFile {
public:
    Status write(std::span<const std::int16_t> samples) final;
    Status rewind() final;
    Result<std::size_t> read(std::span<std::int16_t> buffer) final;

protected:
    BufferedRecordingFile();
    // Writes all the bytes, or fails with the system's reason.
    virtual Status write_bytes(const char* bytes, std::size_t size) = 0;
    virtual Status seek_to_start() = 0;
    // Reads up to size bytes; 0 at the end of the file.
    virtual Result<std::size_t> read_bytes(char* bytes, std::size_t size) = 0;

private:
    Status flush();
    std::vector<char> m_buffer;
};

// Creates the file exclusively, trying counters 1, 2, 3 ... while the name
// is taken, up to 100 tries. Errors are the reason alone ("No space left on
// device", "no free name").
Result<std::unique_ptr<RecordingFile>> create_recording_file();

}  // namespace orlato
