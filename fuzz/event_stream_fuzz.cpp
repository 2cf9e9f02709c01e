// The streamed answer of a text server: bytes the local llama-server (or the
// Orlato Pro service) sends, cut into reads at places the input chooses.
// Whatever arrives, the reader never holds more than its line limit plus
// one read, every payload is valid UTF-8, a server's error message is cut
// to its limit, and the think filter hands on no complete "<think>" tag.

#include "base/unicode.h"
#include "core/rewrite/event_stream.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the size of the reads, so that lines and tags split
    // at every offset.
    const std::size_t read_size = 1 + data[0] % 64;
    const std::string_view stream = fuzz::as_text(data + 1, size - 1);
    EventStreamReader reader;
    ThinkFilter filter;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
        Result<EventFlow> flow =
            reader.feed(stream.substr(at, read_size), [&](EventField field, std::string_view payload) {
                fuzz::require(is_valid_utf8(payload), "payloads are valid UTF-8");
                if (field == EventField::Error) {
                    const std::optional<std::string> message = server_error_message(payload);
                    fuzz::require(!message || count_characters(*message) <= k_server_message_limit,
                                  "an error message is cut to its limit");
                    return;
                }
                const ChatEvent event = read_chat_event(payload);
                if (event.error)
                    fuzz::require(count_characters(*event.error) <= k_server_message_limit,
                                  "an error message is cut to its limit");
                if (!event.content) return;
                const std::string shown = filter.take(*event.content);
                fuzz::require(shown.find("<think>") == std::string::npos, "no opening tag is handed on", "",
                              shown);
            });
        if (!flow) {
            fuzz::require(flow.error().text == "the answer could not be read", "the only reading error");
            return 0;
        }
        if (*flow == EventFlow::Done) return 0;
    }
    return 0;
}
