// Text the user pasted as a link to a model. Whatever it holds, a link that
// is read must give addresses on the hub's site that stay inside the
// repository's listing and files: no part that climbs, nothing that ends the
// path early, no second query.

#include "base/text.h"
#include "core/models/hub/hub_link.h"
#include "fuzz_support.h"

using namespace orlato;

namespace {

void require_plain_path(std::string_view path) {
    for (std::string_view part : split(path, '/')) {
        fuzz::require(!part.empty() && part != "." && part != "..", "no part of the path is empty or climbs");
    }
    for (char c : path) {
        fuzz::require(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f &&
                          c != '?' && c != '#' && c != '\\',
                      "the path has nothing that ends or bends it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const HubSite site;
    Result<HubLink> link = parse_hub_link(unwrap_link_text(fuzz::as_text(data, size)), site);
    if (!link) {
        fuzz::require(link.error().kind == ErrorKind::Install, "a refusal is an install error");
        return 0;
    }
    fuzz::require(split(link->repository, '/').size() == 2, "the repository is an owner and a name");
    const std::string listing = hub_listing_url(site, *link);
    const std::string start = site.site + "/api/models/";
    const std::string end = "?blobs=true";
    fuzz::require(listing.starts_with(start) && listing.ends_with(end), "the listing is the hub's API", start,
                  listing);
    require_plain_path(
        std::string_view(listing).substr(start.size(), listing.size() - start.size() - end.size()));
    if (link->file) {
        const std::string file =
            hub_file_url(site, link->repository, link->revision.value_or("main"), *link->file);
        fuzz::require(file.starts_with(site.site + "/"), "a file is on the hub's site");
        require_plain_path(std::string_view(file).substr(site.site.size() + 1));
    }
    return 0;
}
