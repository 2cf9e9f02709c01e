// Requests to orlato-sphinx: any local process may connect to its port and
// send bytes. The bytes go to the request reader in pieces, as recv hands
// them over (the first input byte sets the piece size), with the server's
// body limit; once the head is read its key is checked, and a request read
// whole is then read for what it asks, as the server does before it decodes
// anything.

#include <algorithm>

#include "core/engine/http_wire.h"
#include "fuzz_support.h"
#include "server_request.h"

using namespace orlato;
using namespace orlato::sphinx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    std::string_view bytes = fuzz::as_text(data + 1, size - 1);

    HttpLimits limits;
    limits.max_body = k_max_body;
    HttpRequestReader reader(limits);
    HttpRequestReader::Progress progress = HttpRequestReader::Progress::NeedMore;
    while (!bytes.empty() && progress == HttpRequestReader::Progress::NeedMore) {
        const std::size_t take = std::min(piece, bytes.size());
        progress = reader.feed(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }

    constexpr std::string_view k_key = "0123456789abcdef0123456789abcdef";
    if (reader.head_read() && carries_key(reader.header("Authorization"), k_key)) {
        const std::optional<std::string_view> value = reader.header("Authorization");
        fuzz::require(value && value->find(k_key) != std::string_view::npos, "only the key itself lets a request in");
    }

    if (progress == HttpRequestReader::Progress::Bad) {
        const Refusal refusal = refusal_of_bad_request(reader);
        fuzz::require(!refusal.message.empty(), "a bad request is answered with a reason");
        return 0;
    }
    if (progress != HttpRequestReader::Progress::Done) return 0;
    const ServerRequest asked = read_server_request(reader);
    if (const auto* refusal = std::get_if<Refusal>(&asked)) {
        fuzz::require(refusal->status >= 400 && refusal->status < 500 && !refusal->message.empty(),
                      "a refused request is answered with a client error and a reason");
    }
    return 0;
}
