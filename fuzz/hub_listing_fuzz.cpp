// A repository listing as a server sent it, read and turned into the
// candidates of a link. Whatever it says, the addresses built from it must
// stay on the hub's site inside the repository's "/resolve/" path at a
// pinned commit, with nothing in them that climbs out of it.

#include "base/text.h"
#include "core/models/hub/hub_listing.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::as_text(data, size);
    Result<HubListing> listing = parse_hub_listing(body);
    if (!listing) {
        fuzz::require(listing.error().text == "Hugging Face sent an answer Orlato cannot read",
                      "a refusal says so");
        return 0;
    }
    fuzz::require(listing->sha.size() == 40, "the commit is 40 digits");
    const HubSite site;
    const HubLink links[] = {{"o/n", {}, {}}, {"o/n", "main", {}}};
    for (const HubLink& link : links) {
        Result<std::vector<Candidate>> candidates = hub_candidates(*listing, link, site);
        if (!candidates) continue;
        const std::string prefix = site.site + "/o/n/resolve/" + listing->sha + "/";
        for (const Candidate& candidate : *candidates) {
            fuzz::require(candidate.url.starts_with(prefix), "an address stays in the repository", prefix,
                          candidate.url);
            const std::string_view rest = std::string_view(candidate.url).substr(prefix.size());
            for (std::string_view part : split(rest, '/')) {
                fuzz::require(!part.empty() && part != "." && part != "..", "no part of the path climbs");
            }
            for (char c : rest) {
                fuzz::require(
                    static_cast<unsigned char>(c) > 0x20 && c != '?' && c != '#' && c != '\\' && c != 0x7f,
                    "the path has nothing that ends or bends it");
            }
            if (candidate.sha256) fuzz::require(candidate.sha256->size() == 64, "a digest is 64 digits");
        }
    }
    return 0;
}
