#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/linux/posix/errno_reason.h"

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

class FdReader final : public FileReader {
public:
    explicit FdReader(int fd) : m_fd(fd) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            ssize_t got = ::read(m_fd.get(), buffer.data(), buffer.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::unexpected(system_error(errno));
        }
    }

private:
    FileDescriptor m_fd;
};

class FdWriter final : public FileWriter {
public:
    explicit FdWriter(int fd) : m_fd(fd) {}
    Status write(std::string_view bytes) override {
        if (!m_fd.valid()) return std::unexpected(system_error(EBADF));
        if (int code = write_all(m_fd.get(), bytes); code != 0) return std::unexpected(system_error(code));
        return {};
    }
    Status finish() override {
        if (!m_fd.valid()) return std::unexpected(system_error(EBADF));
        if (::fsync(m_fd.get()) != 0) {
            int code = errno;
            m_fd.close();
            return std::unexpected(system_error(code));
        }
        if (int code = m_fd.close(); code != 0) return std::unexpected(system_error(code));
        return {};
    }

private:
    FileDescriptor m_fd;
};

// Deletes what the descriptor's folder holds, then nothing else: the caller
// removes the folder itself. Links are removed, never followed.
int empty_folder(int folder) {
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        int code = errno;
        ::close(folder);
        return code;
    }
    int result = 0;
    while (dirent* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            result = errno;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            int inner =
                ::openat(::dirfd(listing), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0 || (result = empty_folder(inner)) != 0) {
                if (inner < 0) result = errno;
                break;
            }
            if (::unlinkat(::dirfd(listing), item->d_name, AT_REMOVEDIR) != 0) {
                result = errno;
                break;
            }
        } else if (::unlinkat(::dirfd(listing), item->d_name, 0) != 0) {
            result = errno;
            break;
        }
    }
    ::closedir(listing);
    return result;
}

}  // namespace

Result<std::unique_ptr<FileReader>> open_file_reader(const std::filesystem::path& path) {
    int fd = open_retrying(path.c_str(), O_RDONLY);
    if (fd < 0) return std::unexpected(system_error(errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return std::unexpected(system_error(EISDIR));
    }
    return std::make_unique<FdReader>(fd);
}

Result<std::unique_ptr<FileWriter>> open_file_writer(const std::filesystem::path& path, WriteStart start) {
    const int flags = O_WRONLY | O_CREAT | (start == WriteStart::Append ? O_APPEND : O_TRUNC);
    int fd = open_retrying(path.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(system_error(errno));
    return std::make_unique<FdWriter>(fd);
}

std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

Status remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return std::unexpected(system_error(errno));
}

Status remove_folder_tree(const std::filesystem::path& path) {
    int folder = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder < 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(system_error(errno));
    }
    if (int code = empty_folder(folder); code != 0) return std::unexpected(system_error(code));
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(system_error(errno));
    return {};
}

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat info {};
    // rename() would replace an empty folder; the port promises it never does.
    if (::stat(to.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::unexpected(system_error(EISDIR));
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(system_error(errno));
    return {};
}

std::expected<std::string, ReadFileError> read_file_contents(const std::filesystem::path& path) {
    FileDescriptor fd(open_retrying(path.c_str(), O_RDONLY));
    if (!fd.valid()) {
        int code = errno;
        ReadFailure failure = code == ENOENT ? ReadFailure::NotFound : ReadFailure::Unreadable;
        return std::unexpected(ReadFileError{failure, system_error(code)});
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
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
