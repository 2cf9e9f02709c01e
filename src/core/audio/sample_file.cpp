#include "core/audio/sample_file.h"

#include <algorithm>

namespace orlato {
namespace {

constexpr std::size_t k_buffer_bytes = 64 * 1024;
constexpr int k_max_tries = 100;

}  // namespace

SampleFile::SampleFile(std::unique_ptr<RecordingFile> file) : m_file(std::move(file)) {
    m_buffer.reserve(k_buffer_bytes);
}

Status SampleFile::write(std::span<const std::int16_t> samples) {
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

Status SampleFile::rewind() {
    if (auto flushed = flush(); !flushed) return flushed;
    return m_file->seek_to_start();
}

Result<std::size_t> SampleFile::read(std::span<std::int16_t> buffer) {
    auto* bytes = reinterpret_cast<char*>(buffer.data());
    std::size_t filled = 0;
    // Whole samples only: a short read may end inside one.
    while (filled < buffer.size_bytes()) {
        Result<std::size_t> got = m_file->read_bytes(bytes + filled, buffer.size_bytes() - filled);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        filled += *got;
    }
    return filled / sizeof(std::int16_t);
}

Status SampleFile::flush() {
    if (m_buffer.empty()) return {};
    if (auto written = m_file->write_bytes(m_buffer.data(), m_buffer.size()); !written) return written;
    m_buffer.clear();
    return {};
}

Result<SampleFile> create_sample_file(const RecordingFileFactory& create, std::uint32_t process_id) {
    const std::string stem = "Orlato recording " + std::to_string(process_id) + " ";
    for (int counter = 1; counter <= k_max_tries; ++counter) {
        auto file = create(stem + std::to_string(counter) + ".pcm");
        if (!file) return std::unexpected(file.error());
        if (*file) return SampleFile(std::move(**file));
    }
    return fail("no free name");
}

}  // namespace orlato
