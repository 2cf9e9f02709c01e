#pragma once
// What the user pasted or picked, turned into the model files it leads to:
// a file on this PC (an absolute path, or the name of something that
// exists), or a link to a repository or a file on the Hugging Face hub,
// whose listing is fetched; and the first bytes of a model, read from this
// PC or asked of the hub. Failures come back as the messages the user sees
// (ErrorKind::Install); the reason of a failed connection goes to the log.
// Everything here blocks the calling thread while it asks the hub (a worker
// of the settings window, or a tool on the main thread).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// A non-empty list of candidates, or the message the user sees
// (ErrorKind::Install). A local file is checked to be a Whisper ggml model
// here; a file on the hub only when it is added.
Result<std::vector<Candidate>> resolve_link(std::string_view text, const HubAccess& hub);
// The same through the system's transport and the hub, logging to the log.
Result<std::vector<Candidate>> resolve_link(std::string_view text);

// The first k_whisper_header_bytes of a file on this PC (fewer when it is
// shorter), or its path + " cannot be read: " + the reason.
Result<std::string> read_file_start(const std::filesystem::path& path);

// The header of a model file on this PC from its first bytes; a file that is
// no Whisper ggml model fails with the words of its rejection, one that
// cannot be read with its path + " cannot be read: " + the reason.
Result<WhisperHeader> read_file_header(const std::filesystem::path& path);

// The header of the model at a candidate's address: read from the file for
// "file:" + path, else from the first bytes the hub sends. A file that is no
// Whisper ggml model fails with the words of its rejection.
Result<WhisperHeader> read_candidate_header(const HubAccess& hub, std::string_view url);

}  // namespace orlato
