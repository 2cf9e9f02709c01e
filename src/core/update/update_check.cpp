#include "core/update/update_check.h"

#include <chrono>

#include "base/base64.h"
#include "core/command_line.h"
#include "core/download/models_tool.h"
#include "core/net/https_client.h"
#include "core/product_site.h"
#include "platform/digests.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds k_update_connect_timeout = 20s;
constexpr std::chrono::milliseconds k_update_answer_timeout = 20s;
constexpr std::chrono::milliseconds k_update_read_deadline = 20s;
constexpr std::size_t k_signature_bytes = 64;

// The publisher's Ed25519 public key. Its private half never enters this
// repository; releases are signed where it is kept.
constexpr UpdateKey k_publisher_key = {
    0x2f, 0x41, 0x1d, 0x94, 0x7b, 0x18, 0xed, 0x6c, 0x0b, 0x88, 0x95, 0xb0, 0x55, 0xc4, 0x9c, 0xa6,
    0x80, 0x81, 0x90, 0x1b, 0xf8, 0x69, 0x68, 0x28, 0xd2, 0x43, 0x8f, 0x61, 0x27, 0x0b, 0x6c, 0x2c,
};

std::unexpected<Error> check_failed(const Error& reason) {
    return std::unexpected(with_kind(wrap(reason, "checking for updates"), ErrorKind::Install));
}

}  // namespace

UpdateSource builtin_update_source() {
    return UpdateSource{std::string(k_product_site), k_publisher_key};
}

std::string update_manifest_url(const UpdateSource& source) {
    return source.site + "/releases/latest.json";
}

Status verify_release_signature(const UpdateRelease& release, const UpdateSource& source) {
    const std::optional<std::string> signature = base64_decode(release.signature);
    if (!signature || signature->size() != k_signature_bytes ||
        !ed25519_verify(source.public_key,
                        {reinterpret_cast<const std::uint8_t*>(signature->data()), signature->size()},
                        release_signed_message(release))) {
        return fail("the update is not signed by its publisher", ErrorKind::Install);
    }
    return {};
}

UpdateCheckResult fetch_update_release(HttpTransport& transport, const UpdateSource& source) {
    return fetch_update_release(transport, source, k_program_version);
}

UpdateCheckResult fetch_update_release(HttpTransport& transport, const UpdateSource& source,
                                       std::string_view current) {
    HttpRequest request;
    request.url = update_manifest_url(source);
    request.connect_timeout = k_update_connect_timeout;
    request.answer_timeout = k_update_answer_timeout;
    auto response = send_checked(transport, request);
    if (!response) return check_failed(response.error());
    // No manifest at all means nothing has been published after this one.
    if (response->status == 404) return std::nullopt;
    if (response->status != 200)
        return check_failed(
            Error{ErrorKind::Install, "the site answered HTTP " + std::to_string(response->status)});
    auto body = read_body(*response, k_update_manifest_limit, k_update_read_deadline);
    if (!body) return check_failed(body.error());

    auto release = read_update_manifest(*body, source.site);
    if (!release) return std::unexpected(release.error());
    const auto offered = parse_program_version(release->version);
    const auto running = parse_program_version(current);
    if (!offered || !running || *offered <= *running) return std::nullopt;
    if (Status signed_by_publisher = verify_release_signature(*release, source); !signed_by_publisher)
        return std::unexpected(signed_by_publisher.error());
    return std::move(*release);
}

Status run_check_update_tool(HttpTransport& transport, const UpdateSource& source,
                             const std::function<void(std::string_view)>& print_line) {
    auto found = fetch_update_release(transport, source);
    if (!found) return std::unexpected(found.error());
    const std::string current(k_program_version);
    if (!*found) {
        print_line("version " + current + " is the newest");
    } else {
        const UpdateRelease& release = **found;
        print_line("version " + release.version + " is available (" + size_text(release.bytes) +
                   "); you have " + current);
    }
    return {};
}

}  // namespace orlato
