#pragma once
// Links to models on the Hugging Face hub as users paste them, read into the
// repository, the revision and the file they name, and the hub's addresses
// built from those parts. Pure functions over text the user typed; any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/models/hub/whisper_header.h"

namespace orlato {

// Where the hub is. The program always uses the default; tests point `site`
// at a loopback stand-in, while links and messages keep the hub's names.
struct HubSite {
    std::string site = "https://huggingface.co";  // addresses and listings, no "/" at the end
    std::string host_name = "huggingface.co";     // in links and in messages
    std::string short_host = "hf.co";             // the short form of links
};

// One file a link or a path leads to.
struct Candidate {
    std::string file;                       // the path inside the repository, or the full local path
    std::string url;                        // the hub's "/resolve/" address, or "file:" + the full local path
    std::optional<std::string> sha256;      // from the repository listing, lower case
    std::optional<std::string> repository;  // "owner/name"
    std::optional<WhisperHeader> header;    // known already for a local file
    std::uint64_t bytes = 0;
    bool operator==(const Candidate&) const = default;
};

// What a link names. The parts are as the hub names them, with the link's
// percent escapes decoded.
struct HubLink {
    std::string repository;               // "owner/name"
    std::optional<std::string> revision;  // a branch, tag or commit; absent means "main"
    std::optional<std::string> file;      // with "blob" or "resolve"
    bool operator==(const HubLink&) const = default;
};

// The text the user gave with white space trimmed and, when it is wrapped
// in double quotes (as Windows' "Copy as path" gives it), what is inside.
std::string_view unwrap_link_text(std::string_view text);

// Reads a hub link ("https://huggingface.co/owner/name/blob/main/file.bin",
// "hf.co/owner/name", "owner/name", ...) from unwrapped text, or fails with
// the message the user sees (ErrorKind::Install).
Result<HubLink> parse_hub_link(std::string_view text, const HubSite& site);

// The listing of the repository's files at the link's revision:
// site + "/api/models/" + repository + "/revision/" + revision + "?blobs=true".
std::string hub_listing_url(const HubSite& site, const HubLink& link);

// The download address of a file of the repository at a revision:
// site + "/" + repository + "/resolve/" + revision + "/" + file.
std::string hub_file_url(const HubSite& site, std::string_view repository, std::string_view revision,
                         std::string_view file);

// The failure of a link the program cannot read.
std::unexpected<Error> not_a_link(const HubSite& site);

}  // namespace orlato
