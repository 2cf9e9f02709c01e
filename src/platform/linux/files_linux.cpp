#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/linux/errno_reason.h"

namespace orlato {
namespace {

Error system_error(int code) { return Error{ErrorKind::Other, errno_reason(code)}; }

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and returns the errno of a failed close, or 0.
    int close() {
        if (m_fd < 0) return 0;
        int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// Returns 0 or the errno of the failure.
int write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Makes the rename itself durable. Some file systems cannot sync a folder;
// the new contents are already safe on disk then, so a failure is not reported.
void sync_folder(const std::filesystem::path& folder) {
    const std::string name = folder.empty() ? std::string(".") : folder.string();
    FileDescriptor fd(open_retrying(name.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

std::expected<std::string, ReadFileError> read_file_contents(const std::filesystem::path& path) {
    return read_file_start(path, std::string::npos);
}

std::expected<std::string, ReadFileError> read_file_start(const std::filesystem::path& path,
                                                          std::size_t max_bytes) {
    FileDescriptor fd(open_retrying(path.c_str(), O_RDONLY));
    if (!fd.valid()) {
        int code = errno;
        ReadFailure failure = code == ENOENT ? ReadFailure::NotFound : ReadFailure::Unreadable;
        return std::unexpected(ReadFileError{failure, system_error(code)});
    }
    std::string contents;
    char buffer[65536];
    while (contents.size() < max_bytes) {
        ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, max_bytes - contents.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            // A folder opens for reading and fails here with EISDIR.
            return std::unexpected(ReadFileError{ReadFailure::Unreadable, system_error(errno)});
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return contents;
}

Status create_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    std::filesystem::path partial = folder.root_path();
    for (const auto& part : folder.relative_path()) {
        partial /= part;
        if (part.empty() || part == "." || part == "..") continue;
        if (::mkdir(partial.c_str(), 0777) == 0) continue;
        int code = errno;
        if (code != EEXIST) return std::unexpected(system_error(code));
        // Something exists there; only a folder (or a link to one) will do.
        struct stat info {};
        if (::stat(partial.c_str(), &info) != 0) return std::unexpected(system_error(errno));
        if (!S_ISDIR(info.st_mode)) return std::unexpected(system_error(ENOTDIR));
    }
    return {};
}

Status replace_file_contents(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path folder = path.parent_path();
    if (Status made = create_folders(folder); !made) return made;

    std::filesystem::path temporary = path;
    temporary += ".tmp";
    FileDescriptor fd(open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!fd.valid()) return std::unexpected(system_error(errno));

    // From here on a failure must not leave the half-written temporary file behind.
    auto give_up = [&](int code) -> Status {
        fd.close();
        ::unlink(temporary.c_str());
        return std::unexpected(system_error(code));
    };
    if (int code = write_all(fd.get(), contents); code != 0) return give_up(code);
    // The data must be on disk before the rename makes it the file; otherwise a
    // crash right after the rename could leave an empty settings file.
    if (::fsync(fd.get()) != 0) return give_up(errno);
    if (int code = fd.close(); code != 0) return give_up(code);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return give_up(errno);
    sync_folder(folder);
    return {};
}

}  // namespace orlato
