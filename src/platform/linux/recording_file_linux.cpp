// The temporary recording of a voice memo on Linux. The file is unlinked as
// soon as it is created, so that it goes away when it is closed, and also
// when the process dies in the middle of a memo, as Windows' delete-on-close
// does.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/recording_file.h"

namespace orlato {
namespace {

constexpr std::size_t k_buffer_bytes = 64 * 1024;
constexpr int k_max_tries = 100;

std::unexpected<Error> system_failure(int code) {
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return fail(text != nullptr ? std::string(text) : "error " + std::to_string(code));
}

class LinuxRecordingFile final : public RecordingFile {
public:
    explicit LinuxRecordingFile(int fd) : m_fd(fd) { m_buffer.reserve(k_buffer_bytes); }
    ~LinuxRecordingFile() override { ::close(m_fd); }
    LinuxRecordingFile(const LinuxRecordingFile&) = delete;
    LinuxRecordingFile& operator=(const LinuxRecordingFile&) = delete;

    Status write(std::span<const std::int16_t> samples) override {
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        std::size_t size = samples.size_bytes();
        while (size > 0) {
            const std::size_t room = k_buffer_bytes - m_buffer.size();
            const std::size_t taken = std::min(room, size);
            m_buffer.insert(m_buffer.end(), bytes, bytes + taken);
            bytes += taken;
            size -= taken;
            if (m_buffer.size() == k_buffer_bytes) {
                if (auto flushed = flush(); !flushed) return flushed;
            }
        }
        return {};
    }

    Status rewind() override {
        if (auto flushed = flush(); !flushed) return flushed;
        if (::lseek(m_fd, 0, SEEK_SET) < 0) return system_failure(errno);
        return {};
    }

    Result<std::size_t> read(std::span<std::int16_t> buffer) override {
        auto* bytes = reinterpret_cast<char*>(buffer.data());
        std::size_t filled = 0;
        // Whole samples only: a short read may end inside one.
        while (filled < buffer.size_bytes()) {
            const ssize_t got = ::read(m_fd, bytes + filled, buffer.size_bytes() - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                return system_failure(errno);
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        return filled / sizeof(std::int16_t);
    }

private:
    Status flush() {
        std::size_t done = 0;
        while (done < m_buffer.size()) {
            const ssize_t written = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                return system_failure(errno);
            }
            done += static_cast<std::size_t>(written);
        }
        m_buffer.clear();
        return {};
    }

    int m_fd;
    std::vector<char> m_buffer;
};

}  // namespace

Result<std::unique_ptr<RecordingFile>> create_recording_file() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return fail(error.message());
    const std::string stem = "Orlato recording " + std::to_string(::getpid()) + " ";
    for (int counter = 1; counter <= k_max_tries; ++counter) {
        const std::filesystem::path path = folder / (stem + std::to_string(counter) + ".pcm");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return system_failure(errno);
        }
        ::unlink(path.c_str());
        return std::make_unique<LinuxRecordingFile>(fd);
    }
    return fail("no free name");
}

}  // namespace orlato
