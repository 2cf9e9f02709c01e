// The system's random source on Windows: BCryptGenRandom with the system's
// preferred generator, so that no algorithm handle has to be opened first.

#include <windows.h>

#include <bcrypt.h>

#include "platform/system_random.h"

namespace orlato {

Result<std::string> system_random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                      static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
        return fail("the random source failed (status " + std::to_string(static_cast<long>(status)) + ")");
    return bytes;
}

}  // namespace orlato
