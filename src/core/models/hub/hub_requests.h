#pragma once
// The two requests made to the hub while adding a model: the listing of a
// repository's files and the first bytes of a model file. Failures come
// back as the messages the user sees (ErrorKind::Install); the reason of a
// failed connection goes to the log. They block the calling thread (a
// worker of the settings window, or a tool on the main thread).

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/models/hub/hub_link.h"
#include "core/models/hub/hub_listing.h"
#include "platform/http_transport.h"

namespace orlato {

using LogSink = std::function<void(std::string_view)>;

// How adding a model reaches the hub: the transport, where the hub is, and
// where failures are logged.
struct HubAccess {
    HttpTransport& transport;
    HubSite site;
    LogSink log;
};

// The system's transport and the hub, logging to the program's log.
HubAccess program_hub_access();

// The listing of the link's repository at its revision.
Result<HubListing> fetch_listing(const HubAccess& hub, const HubLink& link);

// The first k_whisper_header_bytes of the file at an HTTPS address (fewer
// when the file is shorter).
Result<std::string> fetch_file_start(const HubAccess& hub, const std::string& url);

}  // namespace orlato
