// Placeholder until the host adapter of this system lands.
#include "platform/host_loop.h"

namespace orlato {

Result<std::unique_ptr<HostPlatform>> open_host_platform(const HostIdentity&) {
    return fail("the background host is not available in this build yet");
}

bool find_running_host(const HostIdentity&) {
    return false;
}

bool post_to_running_host(const HostIdentity&, HostMessage) {
    return false;
}

}  // namespace orlato
