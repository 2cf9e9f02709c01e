// MP3 files through LAME, at the rates and bit rates the Windows encoder
// uses: mono, 32 kHz for 16 kHz input, constant 128 kbit/s (64 kbit/s when
// LAME refuses 128). No ID3 tag is written; the first frame carries LAME's
// information tag with the encoder delay and padding, so that decoders give
// back exactly the samples that went in.

#include <lame/lame.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/path_text.h"
#include "base/mp3_format.h"
#include "platform/mp3_encoder.h"
#include "platform/linux/posix/errno_reason.h"

namespace orlato {
namespace {

std::unexpected<Error> encoder_failure(std::string_view reason) {
    return fail("encoding the MP3 failed: " + std::string(reason));
}

class LameHandle {
public:
    LameHandle() : m_flags(lame_init()) {}
    ~LameHandle() {
        if (m_flags != nullptr) lame_close(m_flags);
    }
    LameHandle(const LameHandle&) = delete;
    LameHandle& operator=(const LameHandle&) = delete;
    lame_global_flags* get() const { return m_flags; }

private:
    lame_global_flags* m_flags;
};

// Sets LAME up for mono input at the rate; false when it refuses.
bool configure(lame_global_flags* flags, std::uint32_t rate, std::uint32_t bytes_per_second) {
    lame_set_num_channels(flags, 1);
    lame_set_mode(flags, MONO);
    lame_set_in_samplerate(flags, static_cast<int>(rate));
    lame_set_out_samplerate(flags, static_cast<int>(mp3_output_rate(rate)));
    lame_set_VBR(flags, vbr_off);
    lame_set_brate(flags, static_cast<int>(bytes_per_second * 8 / 1000));
    // Quality 5 is LAME's "good, fast" setting; a voice gains nothing from
    // the slower searches.
    lame_set_quality(flags, 5);
    lame_set_write_id3tag_automatic(flags, 0);
    lame_set_bWriteVbrTag(flags, 1);
    return lame_init_params(flags) >= 0;
}

// A file that is removed unless kept.
class OutputFile {
public:
    explicit OutputFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ~OutputFile() {
        if (m_file != nullptr) std::fclose(m_file);
        if (!m_kept) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    Status open() {
        m_file = std::fopen(m_path.c_str(), "wb");
        if (m_file == nullptr) return failure(errno);
        return {};
    }
    Status write(const unsigned char* data, std::size_t size) {
        if (size > 0 && std::fwrite(data, 1, size, m_file) != size) return failure(errno);
        return {};
    }
    Status write_at_start(const unsigned char* data, std::size_t size) {
        if (std::fseek(m_file, 0, SEEK_SET) != 0) return failure(errno);
        return write(data, size);
    }
    Status close_and_keep() {
        const int result = std::fclose(m_file);
        m_file = nullptr;
        if (result != 0) return failure(errno);
        m_kept = true;
        return {};
    }

private:
    std::unexpected<Error> failure(int code) const {
        return fail("writing " + path_to_utf8(m_path) + ": " + errno_reason(code));
    }

    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
    bool m_kept = false;
};

class LameEncoder final : public Mp3Encoder {
public:
    Status encode_mp3(const std::filesystem::path& path, std::uint32_t rate,
                      const SampleSource& source) override {
        for (std::uint32_t bytes_per_second : {k_mp3_bytes_per_second, k_mp3_fallback_bytes_per_second}) {
            // LAME keeps no settings after a refusal, so each try starts afresh.
            LameHandle lame;
            if (lame.get() == nullptr) return encoder_failure("the encoder could not start");
            if (configure(lame.get(), rate, bytes_per_second)) return encode(lame.get(), path, rate, source);
        }
        return encoder_failure("the encoder does not take " + std::to_string(rate) + " samples per second");
    }

private:
    Status encode(lame_global_flags* flags, const std::filesystem::path& path, std::uint32_t rate,
                  const SampleSource& source) {
        OutputFile file(path);
        if (auto opened = file.open(); !opened) return opened;
        std::vector<std::int16_t> samples(std::max<std::uint32_t>(rate, 1));  // one second at a time
        // LAME's worst case for n samples is 1.25 n + 7,200 bytes.
        std::vector<unsigned char> encoded(samples.size() * 5 / 4 + 7200);
        std::uint64_t total = 0;
        for (;;) {
            auto delivered = source(samples);
            if (!delivered) return std::unexpected(delivered.error());
            if (*delivered == 0) break;
            const std::size_t count = std::min(*delivered, samples.size());
            total += count;
            const int bytes =
                lame_encode_buffer(flags, samples.data(), samples.data(), static_cast<int>(count),
                                   encoded.data(), static_cast<int>(encoded.size()));
            if (bytes < 0) return encoder_failure("LAME error " + std::to_string(bytes));
            if (auto written = file.write(encoded.data(), static_cast<std::size_t>(bytes)); !written)
                return written;
        }
        if (total == 0) return fail(std::string(k_mp3_no_audio));
        const int tail = lame_encode_flush(flags, encoded.data(), static_cast<int>(encoded.size()));
        if (tail < 0) return encoder_failure("LAME error " + std::to_string(tail));
        if (auto written = file.write(encoded.data(), static_cast<std::size_t>(tail)); !written)
            return written;
        // The information tag goes in the first frame, which LAME left free.
        const std::size_t tag = lame_get_lametag_frame(flags, encoded.data(), encoded.size());
        if (tag > 0 && tag <= encoded.size()) {
            if (auto written = file.write_at_start(encoded.data(), tag); !written) return written;
        }
        return file.close_and_keep();
    }
};

}  // namespace

std::unique_ptr<Mp3Encoder> make_mp3_encoder() {
    return std::make_unique<LameEncoder>();
}

}  // namespace orlato
