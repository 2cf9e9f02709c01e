// Placeholder until the file watch of this system lands.
#include "platform/file_watch.h"

namespace orlato {

Result<std::unique_ptr<FileWatch>> watch_file(const std::filesystem::path&, std::function<void()>) {
    return fail("watching files is not available in this build yet");
}

}  // namespace orlato
