// MP3 encoding with Media Foundation's sink writer: 16-bit mono PCM in, an
// MP3 file out. Media Foundation's own resampler brings the input to the MP3
// rate, and its MP3 encoder does the rest.
//
// The "N" and "KN" editions of Windows come without Media Foundation unless
// the Media Feature Pack is installed. The program must still start there,
// so nothing is imported from mfplat.dll or mfreadwrite.dll: both are loaded
// from the system folder when a memo is encoded and their functions looked up
// by name. The GUIDs below are the Windows SDK's; defining them here spares
// linking mfuuid and keeps every Media Foundation name in this file.

#include <windows.h>

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/path_text.h"
#include "platform/audio_format.h"
#include "base/id3.h"
#include "base/mp3_format.h"
#include "platform/files.h"
#include "platform/mp3_encoder.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

constexpr std::string_view k_no_encoder = "this edition of Windows has no MP3 encoder; install the Media Feature Pack";

constexpr GUID k_mt_major_type = {0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
constexpr GUID k_mt_subtype = {0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
constexpr GUID k_mt_all_samples_independent = {
    0xc9173739, 0x5e56, 0x461c, {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
constexpr GUID k_mt_audio_num_channels = {
    0x37e48bf5, 0x645e, 0x4c5b, {0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a}};
constexpr GUID k_mt_audio_samples_per_second = {
    0x5faeeae7, 0x0290, 0x4c31, {0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d, 0xba}};
constexpr GUID k_mt_audio_avg_bytes_per_second = {
    0x1aab75c8, 0xcfef, 0x451c, {0xab, 0x95, 0xac, 0x03, 0x4b, 0x8e, 0x17, 0x31}};
constexpr GUID k_mt_audio_block_alignment = {
    0x322de230, 0x9eeb, 0x43bd, {0xab, 0x7a, 0xff, 0x41, 0x22, 0x51, 0x54, 0x1d}};
constexpr GUID k_mt_audio_bits_per_sample = {
    0xf2deb57f, 0x40fa, 0x4764, {0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69}};
constexpr GUID k_media_type_audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// The audio subtypes are the wave format tags in the base GUID.
constexpr GUID k_audio_format_pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID k_audio_format_mp3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID k_transcode_container_type = {
    0x150ff23f, 0x4abc, 0x478b, {0xac, 0x4f, 0xe1, 0x91, 0x6f, 0xba, 0x1c, 0xca}};
constexpr GUID k_container_type_mp3 = {0xe438b912, 0x83f1, 0x4de6, {0x9e, 0x3a, 0x9f, 0xfb, 0xc6, 0xdd, 0x24, 0xd1}};

// Times in Media Foundation are in units of 100 ns.
constexpr LONGLONG k_units_per_second = 10'000'000;

// The functions of mfplat.dll and mfreadwrite.dll the encoder calls.
struct MediaFoundation {
    HRESULT(WINAPI* startup)(ULONG version, DWORD flags) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* create_attributes)(IMFAttributes** attributes, UINT32 size) = nullptr;
    HRESULT(WINAPI* create_media_type)(IMFMediaType** type) = nullptr;
    HRESULT(WINAPI* create_memory_buffer)(DWORD length, IMFMediaBuffer** buffer) = nullptr;
    HRESULT(WINAPI* create_sample)(IMFSample** sample) = nullptr;
    HRESULT(WINAPI* create_sink_writer_from_url)(LPCWSTR url, IMFByteStream* stream, IMFAttributes* attributes,
                                                 IMFSinkWriter** writer) = nullptr;
};

template <class Function>
bool look_up(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

// Loads both libraries once per run, only from the system folder (a DLL of
// the same name beside the program or in the current folder is never taken),
// and keeps them loaded: Media Foundation may keep worker threads of its own
// after MFShutdown. Nothing when a library or one of its functions is missing.
const MediaFoundation* media_foundation() {
    static const std::optional<MediaFoundation> loaded = []() -> std::optional<MediaFoundation> {
        HMODULE platform = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        HMODULE readwrite = LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        MediaFoundation functions;
        const bool complete = platform != nullptr && readwrite != nullptr &&
                              look_up(platform, "MFStartup", functions.startup) &&
                              look_up(platform, "MFShutdown", functions.shutdown) &&
                              look_up(platform, "MFCreateAttributes", functions.create_attributes) &&
                              look_up(platform, "MFCreateMediaType", functions.create_media_type) &&
                              look_up(platform, "MFCreateMemoryBuffer", functions.create_memory_buffer) &&
                              look_up(platform, "MFCreateSample", functions.create_sample) &&
                              look_up(readwrite, "MFCreateSinkWriterFromURL", functions.create_sink_writer_from_url);
        if (complete) return functions;
        if (readwrite != nullptr) FreeLibrary(readwrite);
        if (platform != nullptr) FreeLibrary(platform);
        return std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

// Media Foundation's failures are reported with the system's text alone.
std::unexpected<Error> mf_failure(HRESULT result) { return fail(hresult_reason(result)); }

// Media Foundation started for one encoding and shut down after it.
class MediaFoundationSession {
public:
    explicit MediaFoundationSession(const MediaFoundation& mf) : m_mf(mf) {
        m_result = mf.startup(MF_VERSION, MFSTARTUP_FULL);
    }
    ~MediaFoundationSession() {
        if (SUCCEEDED(m_result)) m_mf.shutdown();
    }
    MediaFoundationSession(const MediaFoundationSession&) = delete;
    MediaFoundationSession& operator=(const MediaFoundationSession&) = delete;
    HRESULT result() const { return m_result; }

private:
    const MediaFoundation& m_mf;
    HRESULT m_result = E_FAIL;
};

class Mp3Writer {
public:
    Mp3Writer(const MediaFoundation& mf, std::uint32_t rate) : m_mf(mf), m_rate(rate) {}

    // Creates the sink writer for the path (replacing the file) and sets it
    // up for the bit rate, up to BeginWriting.
    HRESULT set_up(const std::filesystem::path& path, std::uint32_t bytes_per_second) {
        m_writer.reset();
        ComPtr<IMFAttributes> attributes;
        HRESULT result = m_mf.create_attributes(attributes.put(), 1);
        // The container is named, not guessed from the extension, so that
        // the `encode` tool may write to any file name.
        if (SUCCEEDED(result)) result = attributes->SetGUID(k_transcode_container_type, k_container_type_mp3);
        if (SUCCEEDED(result))
            result = m_mf.create_sink_writer_from_url(path.c_str(), nullptr, attributes.get(), m_writer.put());

        ComPtr<IMFMediaType> output;
        if (SUCCEEDED(result)) result = m_mf.create_media_type(output.put());
        if (SUCCEEDED(result)) result = output->SetGUID(k_mt_major_type, k_media_type_audio);
        if (SUCCEEDED(result)) result = output->SetGUID(k_mt_subtype, k_audio_format_mp3);
        if (SUCCEEDED(result)) result = output->SetUINT32(k_mt_audio_num_channels, k_channels);
        if (SUCCEEDED(result)) result = output->SetUINT32(k_mt_audio_samples_per_second, mp3_output_rate(m_rate));
        if (SUCCEEDED(result)) result = output->SetUINT32(k_mt_audio_avg_bytes_per_second, bytes_per_second);
        if (SUCCEEDED(result)) result = m_writer->AddStream(output.get(), &m_stream);

        ComPtr<IMFMediaType> input;
        if (SUCCEEDED(result)) result = m_mf.create_media_type(input.put());
        if (SUCCEEDED(result)) result = input->SetGUID(k_mt_major_type, k_media_type_audio);
        if (SUCCEEDED(result)) result = input->SetGUID(k_mt_subtype, k_audio_format_pcm);
        if (SUCCEEDED(result)) result = input->SetUINT32(k_mt_audio_num_channels, k_channels);
        if (SUCCEEDED(result)) result = input->SetUINT32(k_mt_audio_samples_per_second, m_rate);
        if (SUCCEEDED(result)) result = input->SetUINT32(k_mt_audio_avg_bytes_per_second, m_rate * k_bytes_per_sample);
        if (SUCCEEDED(result)) result = input->SetUINT32(k_mt_audio_block_alignment, k_bytes_per_sample);
        if (SUCCEEDED(result)) result = input->SetUINT32(k_mt_audio_bits_per_sample, k_bits_per_sample);
        if (SUCCEEDED(result)) result = input->SetUINT32(k_mt_all_samples_independent, TRUE);
        if (SUCCEEDED(result)) result = m_writer->SetInputMediaType(m_stream, input.get(), nullptr);
        if (SUCCEEDED(result)) result = m_writer->BeginWriting();
        if (FAILED(result)) m_writer.reset();  // closes the file, so that it can be replaced or removed
        return result;
    }

    // One block of samples, stamped with its place in the stream.
    HRESULT write(std::span<const std::int16_t> samples) {
        const auto bytes = static_cast<DWORD>(samples.size_bytes());
        ComPtr<IMFMediaBuffer> buffer;
        HRESULT result = m_mf.create_memory_buffer(bytes, buffer.put());
        BYTE* data = nullptr;
        if (SUCCEEDED(result)) result = buffer->Lock(&data, nullptr, nullptr);
        if (SUCCEEDED(result)) {
            std::memcpy(data, samples.data(), bytes);
            result = buffer->Unlock();
        }
        if (SUCCEEDED(result)) result = buffer->SetCurrentLength(bytes);

        // Both ends of the block are computed from whole sample counts, so
        // that rounding never adds up over an hour of audio.
        const auto start = static_cast<LONGLONG>(m_written * k_units_per_second / m_rate);
        const auto end = static_cast<LONGLONG>((m_written + samples.size()) * k_units_per_second / m_rate);
        ComPtr<IMFSample> sample;
        if (SUCCEEDED(result)) result = m_mf.create_sample(sample.put());
        if (SUCCEEDED(result)) result = sample->AddBuffer(buffer.get());
        if (SUCCEEDED(result)) result = sample->SetSampleTime(start);
        if (SUCCEEDED(result)) result = sample->SetSampleDuration(end - start);
        if (SUCCEEDED(result)) result = m_writer->WriteSample(m_stream, sample.get());
        if (SUCCEEDED(result)) m_written += samples.size();
        return result;
    }

    std::uint64_t written() const { return m_written; }

    // Writes what the encoder holds and closes the file.
    HRESULT finish() {
        const HRESULT result = m_writer->Finalize();
        m_writer.reset();
        return result;
    }

private:
    const MediaFoundation& m_mf;
    const std::uint32_t m_rate;
    ComPtr<IMFSinkWriter> m_writer;
    DWORD m_stream = 0;
    std::uint64_t m_written = 0;
};

// Rewrites the file without the ID3v2 tag Media Foundation put in front.
Status strip_id3_tag(const std::filesystem::path& path) {
    auto contents = read_file_contents(path);
    if (!contents) return std::unexpected(wrap_phrase(contents.error().error, "reading " + path_to_utf8(path)));
    auto audio = mp3_audio_after_id3(*contents);
    if (!audio) return std::unexpected(audio.error());
    if (audio->size() == contents->size()) return {};
    if (auto written = replace_file_contents(path, *audio); !written)
        return std::unexpected(wrap_phrase(written.error(), "writing " + path_to_utf8(path)));
    return {};
}

// `touched` is set once the sink writer may have created the file.
Status encode(const MediaFoundation& mf, const std::filesystem::path& path, std::uint32_t rate,
              const SampleSource& source, bool& touched) {
    ComScope com;
    if (FAILED(com.result())) return com_failure(k_initializing_com, com.result());
    MediaFoundationSession session(mf);
    if (FAILED(session.result())) return mf_failure(session.result());

    Mp3Writer writer(mf, rate);
    touched = true;
    HRESULT result = writer.set_up(path, k_mp3_bytes_per_second);
    // Media Foundation's encoder takes only some bit rates at some sample
    // rates; the lower one is the fallback.
    if (FAILED(result)) result = writer.set_up(path, k_mp3_fallback_bytes_per_second);
    if (FAILED(result)) return mf_failure(result);

    std::vector<std::int16_t> block(rate);  // one second
    for (;;) {
        auto delivered = source(std::span(block));
        if (!delivered) return std::unexpected(delivered.error());
        if (*delivered == 0) break;
        const std::size_t count = std::min(*delivered, block.size());
        if (result = writer.write(std::span<const std::int16_t>(block.data(), count)); FAILED(result))
            return mf_failure(result);
    }
    // A writer given no samples may refuse to finalize; either way there is
    // no memo to keep, and the caller is told so in the same words.
    if (writer.written() == 0) return fail(std::string(k_mp3_no_audio));
    if (result = writer.finish(); FAILED(result)) return mf_failure(result);
    return strip_id3_tag(path);
}

class MediaFoundationMp3Encoder final : public Mp3Encoder {
public:
    Status encode_mp3(const std::filesystem::path& path, std::uint32_t rate, const SampleSource& source) override {
        const MediaFoundation* mf = media_foundation();
        if (mf == nullptr) return fail(std::string(k_no_encoder));
        if (rate == 0) return fail(std::string(k_mp3_no_audio));
        bool touched = false;
        Status encoded = encode(*mf, path, rate, source, touched);
        // Whatever the sink writer left behind is no MP3 file anyone wants.
        // A file that was there before and never reached is left alone.
        if (!encoded && touched) DeleteFileW(path.c_str());
        return encoded;
    }
};

}  // namespace

std::unique_ptr<Mp3Encoder> make_mp3_encoder() { return std::make_unique<MediaFoundationMp3Encoder>(); }

}  // namespace orlato
