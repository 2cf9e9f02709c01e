#pragma once
// A voice memo's samples on their way through a temporary recording file:
// raw signed 16-bit samples (little-endian, mono, no header) gathered in a
// 64 KiB buffer before they go to the file, and read back in whole samples.
// The file is named "Orlato recording " + process id + " " + counter +
// ".pcm", trying counters 1, 2, 3 ... while a name is taken, so two memos
// recorded at once get files of their own. One thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/recording_file.h"

namespace orlato {

// Creates the system's file under a name, or nothing when the name is taken
// (platform/recording_file.h's create_recording_file, or a fake in tests).
using RecordingFileFactory =
    std::function<Result<std::optional<std::unique_ptr<RecordingFile>>>(const std::string& name)>;

class SampleFile {
public:
    explicit SampleFile(std::unique_ptr<RecordingFile> file);

    // Appends samples (buffered; errors carry the system's reason).
    Status write(std::span<const std::int16_t> samples);
    // Writes out the buffer and goes back to the first sample.
    Status rewind();
    // Reads the next samples; 0 at the end.
    Result<std::size_t> read(std::span<std::int16_t> buffer);

private:
    Status flush();

    std::unique_ptr<RecordingFile> m_file;
    std::vector<char> m_buffer;
};

// Opens a new recording under the first free name, up to 100 tries. Errors
// are the reason alone ("No space left on device", "no free name").
Result<SampleFile> create_sample_file(const RecordingFileFactory& create, std::uint32_t process_id);

}  // namespace orlato
