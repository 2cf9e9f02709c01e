// What the host sends its settings window, as the window process reads it:
// bytes cut into lines, a line that is not UTF-8 taken as the end, each line
// read as a message, the whole window state among them. A message that reads
// must write back to a line that reads as the same message.

#include "core/window/host_message.h"
#include "core/window/link_lines.h"
#include "fuzz_support.h"

using namespace orlato;
using namespace orlato::window;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LinkLineReader reader(LinkEnd::Window);
    const LinkLineReader::Sink sink = [](std::string_view line) {
        const Result<HostMessage> message = read_host_message(line);
        if (!message) {
            fuzz::require(!message.error().text.empty(), "a refusal says why");
            return;
        }
        const std::string written = host_message_text(*message);
        fuzz::require(written.find('\n') == std::string::npos, "a message is one line");
        const Result<HostMessage> again = read_host_message(written);
        fuzz::require(again.has_value() && *again == *message, "a message reads back as itself", line.substr(0, 4096),
                      written.substr(0, 4096));
    };
    reader.feed(fuzz::as_text(data, size), sink);
    reader.finish(sink);
    fuzz::require(reader.held() <= k_link_max_line + 1, "the reader holds at most one line");
    return 0;
}
