// The search address: the search_url template from settings.ini and the
// dictated text, both outside input. The address handed to the browser must
// be plain ASCII and, for a template of a sensible length, within the length
// browsers accept.

#include <fuzzer/FuzzedDataProvider.h>

#include "core/search/search_address.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string url_template = input.ConsumeRandomLengthString(3000);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::optional<std::string> address = build_search_address(url_template, text);
    if (!address) return 0;
    for (char c : *address) {
        const auto byte = static_cast<unsigned char>(c);
        fuzz::require(byte > 32 && byte < 127, "the address is printable ASCII", {}, *address);
    }
    if (url_template.size() <= k_max_search_address_length) {
        fuzz::require(address->size() <= k_max_search_address_length, "the address stays within the limit", {},
                      *address);
    }
    return 0;
}
