#pragma once
// A recording file held in memory, for the memo tests. One thread.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/recording_file.h"

namespace orlato {

class FakeRecordingFile final : public RecordingFile {
public:
    Status write(std::span<const std::int16_t> samples) override {
        if (write_failure) return fail(*write_failure);
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
        return {};
    }
    Status rewind() override {
        m_position = 0;
        return {};
    }
    Result<std::size_t> read(std::span<std::int16_t> buffer) override {
        const std::size_t count = std::min(buffer.size(), m_samples.size() - m_position);
        std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(m_position), count, buffer.begin());
        m_position += count;
        return count;
    }

    std::optional<std::string> write_failure;

private:
    std::vector<std::int16_t> m_samples;
    std::size_t m_position = 0;
};

}  // namespace orlato
