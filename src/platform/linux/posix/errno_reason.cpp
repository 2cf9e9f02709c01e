#include "platform/linux/posix/errno_reason.h"

#include <cstring>

namespace orlato {

std::string errno_reason(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the
    // buffer, so the returned pointer is the one to read.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (text != nullptr) return text;
    return "error " + std::to_string(code);
}

}  // namespace orlato
