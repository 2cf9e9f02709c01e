#pragma once
// The system's source of random bytes, for secrets such as the key a local
// engine server asks its clients for. Linux: getrandom(). Windows:
// BCryptGenRandom with the system's preferred generator. Any thread.

#include <cstddef>
#include <string>

#include "base/error.h"

namespace orlato {

// Bytes from the system's random source; the error is the system's message.
Result<std::string> system_random_bytes(std::size_t count);

}  // namespace orlato
