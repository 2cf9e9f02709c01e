#include "core/audio/memo_recorder.h"

#include <vector>

#include "base/path_text.h"
#include "core/audio/loudness.h"
#include "core/audio/microphone_stream.h"
#include "core/audio/wav.h"

namespace orlato {
namespace {

constexpr std::size_t k_memo_block = 4800;

std::unexpected<Error> memo_failure(Error error) {
    return std::unexpected(with_kind(std::move(error), ErrorKind::Memo));
}

}  // namespace

std::uint64_t memo_max_samples(std::uint32_t rate) {
    return static_cast<std::uint64_t>(rate) * 3600;
}
std::uint64_t memo_min_samples(std::uint32_t rate) {
    return static_cast<std::uint64_t>(rate) * 300 / 1000;
}

namespace {

// The raw recording, as the microphone gave it, in a WAV file of the unsaved
// folder named like the memo. Its path, or why it could not be written (no
// partial file is left).
Result<std::filesystem::path> keep_recording(SampleFile& recording, std::uint64_t samples, std::uint32_t rate,
                                             const LocalTime& time, MemoServices& services) {
    const std::filesystem::path& folder = services.unsaved_folder;
    if (folder.empty() || !services.open_writer) return fail("there is no folder for it on this system");
    if (auto created = services.create_folders(folder); !created)
        return std::unexpected(wrap_phrase(created.error(), "creating " + path_to_utf8(folder)));
    const std::filesystem::path path = memo_file_path(folder, time, services.exists, ".wav");
    const std::string step = "writing " + path_to_utf8(path);
    if (auto rewound = recording.rewind(); !rewound)
        return std::unexpected(wrap_phrase(rewound.error(), "reading the recording back"));
    auto writer = services.open_writer(path);
    if (!writer) return std::unexpected(wrap_phrase(writer.error(), step));
    const auto written = [&]() -> Status {
        if (auto head = (*writer)->write(wav_header(samples, rate)); !head)
            return std::unexpected(wrap_phrase(head.error(), step));
        std::vector<std::int16_t> block(k_memo_block * 4);
        std::string bytes;
        for (;;) {
            auto got = recording.read(block);
            if (!got) return std::unexpected(wrap_phrase(got.error(), "reading the recording back"));
            if (*got == 0) break;
            bytes.clear();
            append_wav_samples(bytes, std::span<const std::int16_t>(block.data(), *got));
            if (auto put = (*writer)->write(bytes); !put)
                return std::unexpected(wrap_phrase(put.error(), step));
        }
        if (auto finished = (*writer)->finish(); !finished)
            return std::unexpected(wrap_phrase(finished.error(), step));
        return {};
    }();
    if (!written) {
        writer->reset();
        services.remove(path);
        return std::unexpected(written.error());
    }
    return path;
}

// The memo folder or the encoder failed: the error goes on to say where the
// recording is now, or that it is lost as well.
Error with_recording_kept(Error failure, SampleFile& recording, std::uint64_t samples, std::uint32_t rate,
                          const LocalTime& time, MemoServices& services) {
    auto kept = keep_recording(recording, samples, rate, time, services);
    if (kept)
        failure.text += ". The recording was kept in " + path_to_utf8(*kept) + ".";
    else
        failure.text += ". The recording could not be kept either: " + kept.error().text + ".";
    return failure;
}

// Encodes the recording into the memo folder.
Result<MemoSaved> save_memo(const MemoRequest& request, SampleFile& recording, const LevelMeter& meter,
                            std::uint64_t total, std::uint32_t rate, MemoServices& services) {
    const LocalTime time = services.local_time();
    if (auto created = services.create_folders(request.folder); !created) {
        Error failure = wrap_phrase(created.error(), "creating " + path_to_utf8(request.folder));
        return std::unexpected(
            with_recording_kept(std::move(failure), recording, total, rate, time, services));
    }
    const std::filesystem::path path = memo_file_path(request.folder, time, services.exists);

    const float gain = measure_gain(meter);
    if (auto rewound = recording.rewind(); !rewound)
        return std::unexpected(
            wrap_phrase(rewound.error(), "the recording could not be kept in the temporary folder"));
    const SampleSource source = [&](std::span<std::int16_t> buffer) -> Result<std::size_t> {
        auto got = recording.read(buffer);
        if (!got) return std::unexpected(wrap_phrase(got.error(), "reading the recording back"));
        for (std::size_t i = 0; i < *got; ++i) buffer[i] = apply_gain(buffer[i], gain);
        return *got;
    };
    if (auto encoded = services.encoder.encode_mp3(path, rate, source); !encoded) {
        services.remove(path);
        return std::unexpected(with_recording_kept(encoded.error(), recording, total, rate, time, services));
    }
    return MemoSaved{path, static_cast<double>(total) / rate};
}

}  // namespace

Result<std::optional<MemoSaved>> record_memo(const MemoRequest& request, CaptureSession& session,
                                             MemoServices& services) {
    auto stream =
        MicrophoneStream::open_direct(services.backend, request.microphone, CapturePurpose::Memo, session);
    if (!stream) return memo_failure(stream.error());
    const std::uint32_t rate = (*stream)->rate() != 0 ? (*stream)->rate() : 16000;

    auto file = services.create_recording_file();
    if (!file)
        return memo_failure(
            wrap_phrase(file.error(), "the recording could not be kept in the temporary folder"));

    // Recording: to disk block by block; only the block levels stay in memory.
    LevelMeter meter(rate);
    std::vector<std::int16_t> block(k_memo_block);
    const std::uint64_t most = memo_max_samples(rate);
    std::uint64_t total = 0;
    // A microphone that fails partway ends the recording; what it gave until
    // then is saved before the failure is told.
    std::optional<Error> microphone_failure;
    while (total < most) {
        auto got = (*stream)->read(block);
        if (!got) {
            microphone_failure = got.error();
            break;
        }
        if (*got == 0) break;
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(*got, most - total));
        const std::span<const std::int16_t> samples(block.data(), kept);
        if (auto written = file->write(samples); !written)
            return memo_failure(
                wrap_phrase(written.error(), "the recording could not be kept in the temporary folder"));
        meter.add(samples);
        total += kept;
    }
    stream->reset();  // the microphone is released before the slow part

    if (session.cancelled.load()) return std::nullopt;
    if (total < memo_min_samples(rate)) {
        if (microphone_failure) return memo_failure(*microphone_failure);
        return std::nullopt;
    }
    auto saved = save_memo(request, *file, meter, total, rate, services);
    if (!microphone_failure) {
        if (!saved) return memo_failure(saved.error());
        return *saved;
    }
    Error failure = *microphone_failure;
    if (saved)
        failure.text += ". What was recorded until then was saved as " + path_to_utf8(saved->path) + ".";
    else
        failure.text += ", and " + saved.error().text;
    return memo_failure(std::move(failure));
}

}  // namespace orlato
