#pragma once
// The update check: fetching the manifest from the product site, accepting a
// newer release only with the publisher's signature, and the `check-update`
// tool that prints what it found.
//
// fetch_update_release blocks on the network: a worker thread
// ("orlato-update-check" in the host) or a tool's main thread, never a
// user-interface thread. The rest is pure; any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/update/update_manifest.h"
#include "platform/http_transport.h"

namespace orlato {

using UpdateKey = std::array<std::uint8_t, 32>;

// Where releases come from and who signs them. The program always uses
// builtin_update_source(); tests hand a loopback server and a test key.
struct UpdateSource {
    std::string site;  // "https://" and the host name, no "/" at the end
    UpdateKey public_key{};
};

// The product site and the publisher's Ed25519 public key, fixed in the
// program.
UpdateSource builtin_update_source();

// The manifest's address: the site + "/releases/latest.json".
std::string update_manifest_url(const UpdateSource& source);

// Success when the release's signature (canonical Base64 of 64 bytes) is
// the publisher's Ed25519 signature of release_signed_message; otherwise
// the Install error "the update is not signed by its publisher".
Status verify_release_signature(const UpdateRelease& release, const UpdateSource& source);

// A newer signed release, nothing when the site has none newer than
// `current` (the program's version unless a test says otherwise), or an
// Install error: "checking for updates failed: " + the client's words or
// "the site answered HTTP N", the manifest's errors, or the signature's.
using UpdateCheckResult = Result<std::optional<UpdateRelease>>;
UpdateCheckResult fetch_update_release(HttpTransport& transport, const UpdateSource& source);
UpdateCheckResult fetch_update_release(HttpTransport& transport, const UpdateSource& source,
                                       std::string_view current);

// The `check-update` tool: "version 0.6.5 is the newest", or "version X is
// available (48 MB); you have 0.6.5". A failed check is its error.
Status run_check_update_tool(HttpTransport& transport, const UpdateSource& source,
                             const std::function<void(std::string_view)>& print_line);

}  // namespace orlato
