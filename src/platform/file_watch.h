#pragma once
// Watching one file for changes made by other programs (the host re-reads
// settings.ini when it is edited by hand). Linux: inotify on the folder;
// Windows: ReadDirectoryChangesW on the folder. The watch runs a thread of
// its own, "orlato-file-watch", and calls `changed` there after each burst
// of changes to the file (created, written, moved over, deleted); the
// callback only posts to the host.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"

namespace orlato {

class FileWatch {
public:
    // Stops the thread and waits for it.
    virtual ~FileWatch() = default;
};

// The folder must exist. Fails with the system's reason.
Result<std::unique_ptr<FileWatch>> watch_file(const std::filesystem::path& file,
                                              std::function<void()> changed);

}  // namespace orlato
