// The system's random source on Linux: getrandom(), which blocks only until
// the kernel's pool has been seeded once after boot.

#include <sys/random.h>

#include <cerrno>

#include "platform/linux/posix/errno_reason.h"
#include "platform/system_random.h"

namespace orlato {

Result<std::string> system_random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno_reason(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace orlato
