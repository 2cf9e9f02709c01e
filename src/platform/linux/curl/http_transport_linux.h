#pragma once
// The libcurl transport with a chosen set of certificate authorities, for
// tests that serve HTTPS on loopback with a CA of their own. The program
// itself uses system_http_transport(), which trusts the system's store.

#include <filesystem>
#include <memory>

#include "platform/http_transport.h"

namespace orlato {

std::unique_ptr<HttpTransport> curl_transport_trusting(std::filesystem::path ca_file);

}  // namespace orlato
