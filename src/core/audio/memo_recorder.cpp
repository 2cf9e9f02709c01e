#include "core/audio/memo_recorder.h"

#include <vector>

#include "base/path_text.h"
#include "core/audio/loudness.h"
#include "core/audio/microphone_stream.h"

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
    while (total < most) {
        auto got = (*stream)->read(block);
        if (!got) return memo_failure(got.error());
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

    if (total < memo_min_samples(rate) || session.cancelled.load()) return std::nullopt;

    if (auto created = services.create_folders(request.folder); !created)
        return memo_failure(wrap_phrase(created.error(), "creating " + path_to_utf8(request.folder)));
    const std::filesystem::path path = memo_file_path(request.folder, services.local_time(), services.exists);

    const float gain = measure_gain(meter);
    if (auto rewound = file->rewind(); !rewound)
        return memo_failure(
            wrap_phrase(rewound.error(), "the recording could not be kept in the temporary folder"));
    SampleFile& recording = *file;
    const SampleSource source = [&](std::span<std::int16_t> buffer) -> Result<std::size_t> {
        auto got = recording.read(buffer);
        if (!got) return std::unexpected(wrap_phrase(got.error(), "reading the recording back"));
        for (std::size_t i = 0; i < *got; ++i) buffer[i] = apply_gain(buffer[i], gain);
        return *got;
    };
    if (auto encoded = services.encoder.encode_mp3(path, rate, source); !encoded) {
        services.remove(path);
        return memo_failure(encoded.error());
    }
    return MemoSaved{path, static_cast<double>(total) / rate};
}

}  // namespace orlato
