#pragma once
// A recording file held in memory, for the memo tests. One thread.

#include <algorithm>
#include <optional>
#include <string>

#include "platform/recording_file.h"

namespace orlato {

class FakeRecordingFile final : public RecordingFile {
public:
    Status write_bytes(const char* bytes, std::size_t size) override {
        if (write_failure) return fail(*write_failure);
        m_bytes.replace(m_position, std::min(size, m_bytes.size() - m_position), bytes, size);
        m_position += size;
        return {};
    }
    Status seek_to_start() override {
        m_position = 0;
        return {};
    }
    Result<std::size_t> read_bytes(char* bytes, std::size_t size) override {
        const std::size_t count = std::min(size, m_bytes.size() - m_position);
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position), count, bytes);
        m_position += count;
        return count;
    }

    std::optional<std::string> write_failure;

private:
    std::string m_bytes;
    std::size_t m_position = 0;
};

}  // namespace orlato
