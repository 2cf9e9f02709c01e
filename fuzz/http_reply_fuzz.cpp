// What an engine server sent before it closed the connection: the head, and a
// body that may be chunked. The client splits it with parse_http_reply; the
// lenient chunked decoding is also tried on the raw bytes alone, since a
// server may cut its answer anywhere.

#include "core/engine/http_wire.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = fuzz::as_text(data, size);
    Result<HttpReply> reply = parse_http_reply(raw);
    if (reply) {
        fuzz::require(reply->status >= 0 && reply->status <= 65535, "the status is a status number");
        fuzz::require(reply->body.size() <= raw.size(), "the body is no longer than the reply");
    } else {
        fuzz::require(reply.error().text == "not an HTTP reply", "a refused reply says so");
    }
    fuzz::require(decode_chunked_lenient(raw).size() <= raw.size(), "decoding never adds bytes");
    return 0;
}
