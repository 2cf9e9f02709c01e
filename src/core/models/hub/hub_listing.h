#pragma once
// The hub's answer to a repository listing (GET /api/models/<repository>/
// revision/<revision>?blobs=true) and the choice of the files a link leads
// to. Pure functions over what a server sent, with the fuzz target
// fuzz/hub_listing_fuzz.cpp; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/models/hub/hub_link.h"

namespace orlato {

// A file of the repository.
struct HubSibling {
    std::string name;  // "rfilename": its path inside the repository
    std::uint64_t bytes = 0;
    std::optional<std::string> sha256;  // lower case, when the hub stores it with Git LFS
    bool operator==(const HubSibling&) const = default;
};

struct HubListing {
    std::string sha;  // the commit the revision stands for
    std::vector<HubSibling> siblings;
    bool operator==(const HubListing&) const = default;
};

// The listing from the answer's body: an object with "sha" (40 hexadecimal
// digits) and "siblings" (an array). Siblings without a file name or a size
// are left out, and so are names that are not a plain path inside the
// repository (empty parts, "." or "..", a backslash or a control
// character), which no hub lists. Fails with "Hugging Face sent an answer
// Orlato cannot read".
Result<HubListing> parse_hub_listing(std::string_view body);

// The candidates of a link over its repository's listing: the file the link
// names, or else the Whisper ggml files of the repository sorted by name.
// Each address is pinned to the listing's commit. Fails with the message
// the user sees when there is none (ErrorKind::Install).
Result<std::vector<Candidate>> hub_candidates(const HubListing& listing, const HubLink& link,
                                              const HubSite& site);

}  // namespace orlato
