#pragma once
// Recording a voice memo: the microphone is read into a temporary file while
// the user speaks, the loudness is measured on the way, and afterwards the
// recording is raised to a comfortable level and encoded as an MP3 file in
// the memo folder. Putting the file on the clipboard is the caller's step.
//
// Runs on the session's thread; the host stops the recording through the
// session's stop flag.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/audio/capture_session.h"
#include "core/audio/memo_files.h"
#include "core/audio/sample_file.h"
#include "platform/audio_capture.h"
#include "platform/files.h"
#include "platform/mp3_encoder.h"

namespace orlato {

struct MemoSaved {
    std::filesystem::path path;
    double seconds = 0;  // recorded samples over the capture rate
};

// What the recorder needs from the system, given by the caller so that tests
// can stand in for each part.
struct MemoServices {
    CaptureBackend& backend;
    Mp3Encoder& encoder;
    std::function<Result<SampleFile>()> create_recording_file;
    // Creates the folder and its parents; errors are the system's reason.
    std::function<Status(const std::filesystem::path&)> create_folders;
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<void(const std::filesystem::path&)> remove;
    std::function<LocalTime()> local_time;
    // Where a recording goes as a WAV file when the memo cannot be saved
    // (a full disk, a memo folder that cannot be written), so that nothing
    // said is lost; empty when there is no such folder. The writer opens a
    // new file there (platform/files.h's open_file_writer).
    std::filesystem::path unsaved_folder;
    std::function<Result<std::unique_ptr<FileWriter>>(const std::filesystem::path&)> open_writer;
};

struct MemoRequest {
    std::string microphone;        // the `microphone` setting; empty for the default
    std::filesystem::path folder;  // memo_folder of the settings
};

// Records until the session's stop (or one hour), then saves the memo.
// Nothing when less than 0.3 seconds was recorded or the session was
// cancelled. Errors have the Memo kind: the microphone's, "the recording
// could not be kept in the temporary folder: " + reason, "creating " +
// folder + ": " + reason, and the encoder's (after which no MP3 file is left).
// When the memo folder or the encoder fails, the recording is kept as a WAV
// file in the unsaved folder and the error ends with " The recording was
// kept in " + its path + "." (or says why it could not be kept either).
// When the microphone fails partway, what was recorded until then is saved
// and its error ends with " What was recorded until then was saved as " +
// the memo's path + ".".
Result<std::optional<MemoSaved>> record_memo(const MemoRequest& request, CaptureSession& session,
                                             MemoServices& services);

// The samples a memo keeps at most (one hour) and at least (0.3 seconds).
std::uint64_t memo_max_samples(std::uint32_t rate);
std::uint64_t memo_min_samples(std::uint32_t rate);

}  // namespace orlato
