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

#include "platform/recording_file.h"
#include "platform/linux/posix/errno_reason.h"

namespace orlato {
namespace {

std::unexpected<Error> system_failure(int code) { return fail(errno_reason(code)); }

class LinuxRecordingFile final : public RecordingFile {
public:
    explicit LinuxRecordingFile(int fd) : m_fd(fd) {}
    ~LinuxRecordingFile() override { ::close(m_fd); }
    LinuxRecordingFile(const LinuxRecordingFile&) = delete;
    LinuxRecordingFile& operator=(const LinuxRecordingFile&) = delete;

    Status write_bytes(const char* bytes, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t written = ::write(m_fd, bytes + done, size - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                return system_failure(errno);
            }
            done += static_cast<std::size_t>(written);
        }
        return {};
    }

    Status seek_to_start() override {
        if (::lseek(m_fd, 0, SEEK_SET) < 0) return system_failure(errno);
        return {};
    }

    Result<std::size_t> read_bytes(char* bytes, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(m_fd, bytes, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return system_failure(errno);
        }
    }

private:
    int m_fd;
};

}  // namespace

Result<std::optional<std::unique_ptr<RecordingFile>>> create_recording_file(std::string_view name) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return fail(error.message());
    const std::filesystem::path path = folder / std::string(name);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST) return std::optional<std::unique_ptr<RecordingFile>>();
        return system_failure(errno);
    }
    ::unlink(path.c_str());
    return std::optional<std::unique_ptr<RecordingFile>>(std::make_unique<LinuxRecordingFile>(fd));
}

}  // namespace orlato
