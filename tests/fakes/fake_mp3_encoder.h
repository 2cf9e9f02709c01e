#pragma once
// An MP3 encoder that keeps the samples it is given instead of encoding
// them, or fails with a set text. One thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/mp3_encoder.h"

namespace orlato {

class FakeMp3Encoder final : public Mp3Encoder {
public:
    Status encode_mp3(const std::filesystem::path& path, std::uint32_t rate,
                      const SampleSource& source) override {
        ++calls;
        last_path = path;
        last_rate = rate;
        samples.clear();
        std::vector<std::int16_t> buffer(rate);
        for (;;) {
            auto got = source(buffer);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break;
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
        }
        if (failure) return fail(*failure);
        return {};
    }

    int calls = 0;
    std::filesystem::path last_path;
    std::uint32_t last_rate = 0;
    std::vector<std::int16_t> samples;
    std::optional<std::string> failure;
};

}  // namespace orlato
