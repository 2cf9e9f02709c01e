#pragma once
// A tmpfs of a few pages, mounted for one test, that the test fills to the
// last byte: the real "No space left on device" from the kernel, at any step
// of a write. Mounting needs root (the tests run as root here and in CI);
// elsewhere the tests that need it are skipped with the reason.

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace orlato::testing_support {

class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path folder) : m_folder(std::move(folder)) {
        if (geteuid() != 0) {
            m_unavailable = "a full disk is made by mounting a small tmpfs, which needs root";
            return;
        }
        std::filesystem::create_directories(m_folder);
        if (::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0) {
            m_unavailable = std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why the disk could not be made; empty when it is mounted.
    const std::string& unavailable() const { return m_unavailable; }
    const std::filesystem::path& folder() const { return m_folder; }

    // Writes a filler file until the disk refuses; true when it did with
    // "no space".
    bool fill() const {
        std::FILE* filler = std::fopen((m_folder / "filler").c_str(), "wb");
        if (filler == nullptr) return false;
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string block(512, 'f');
        int code = 0;
        while (code == 0) {
            if (std::fwrite(block.data(), 1, block.size(), filler) != block.size()) code = errno;
        }
        std::fclose(filler);
        return code == ENOSPC;
    }

private:
    std::filesystem::path m_folder;
    std::string m_unavailable;
    bool m_mounted = false;
};

}  // namespace orlato::testing_support

// Skips the test when the small disk could not be made.
#define ORLATO_REQUIRE_SMALL_DISK(disk)                              \
    do {                                                             \
        if (!(disk).unavailable().empty()) GTEST_SKIP() << (disk).unavailable(); \
    } while (false)
