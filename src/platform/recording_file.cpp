#include "platform/recording_file.h"

#include <algorithm>

namespace orlato {
namespace {

constexpr std::size_t k_buffer_bytes = 64 * 1024;

}  // namespace

BufferedRecordingFile::BufferedRecordingFile() {
    m_buffer.reserve(k_buffer_bytes);
}

Status BufferedRecordingFile::write(std::span<const std::int16_t> samples) {
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    std::size_t size = samples.size_bytes();
    while (size > 0) {
        const std::size_t taken = std::min(k_buffer_bytes - m_buffer.size(), size);
        m_buffer.insert(m_buffer.end(), bytes, bytes + taken);
        bytes += taken;
        size -= taken;
        if (m_buffer.size() == k_buffer_bytes) {
            if (auto flushed = flush(); !flushed) return flushed;
        }
    }
    return {};
}

Status BufferedRecordingFile::rewind() {
    if (auto flushed = flush(); !flushed) return flushed;
    return seek_to_start();
}

Result<std::size_t> BufferedRecordingFile::read(std::span<std::int16_t> buffer) {
    auto* bytes = reinterpret_cast<char*>(buffer.data());
    std::size_t filled = 0;
    // Whole samples only: a short read may end inside one.
    while (filled < buffer.size_bytes()) {
        Result<std::size_t> got = read_bytes(bytes + filled, buffer.size_bytes() - filled);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        filled += *got;
    }
    return filled / sizeof(std::int16_t);
}

Status BufferedRecordingFile::flush() {
    if (m_buffer.empty()) return {};
    if (auto written = write_bytes(m_buffer.data(), m_buffer.size()); !written) return written;
    m_buffer.clear();
    return {};
}

}  // namespace orlato
