// What a settings window process sends its host, as the host reads it: bytes
// cut into lines, each line read as a command. The window is our own program,
// but one that crashed half-way through a line, or any program started in its
// place, may write anything. A command that reads must write back to a line
// that reads as the same command.

#include "core/window/link_lines.h"
#include "core/window/window_command.h"
#include "fuzz_support.h"

using namespace orlato;
using namespace orlato::window;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LinkLineReader reader(LinkEnd::Host);
    const LinkLineReader::Sink sink = [](std::string_view line) {
        const Result<WindowCommand> command = read_window_command(line);
        if (!command) {
            fuzz::require(!command.error().text.empty(), "a refusal says why");
            return;
        }
        const std::string written = command_text(*command);
        fuzz::require(written.find('\n') == std::string::npos, "a command is one line");
        const Result<WindowCommand> again = read_window_command(written);
        fuzz::require(again.has_value() && *again == *command, "a command reads back as itself", line, written);
    };
    reader.feed(fuzz::as_text(data, size), sink);
    reader.finish(sink);
    fuzz::require(reader.held() <= k_link_max_line + 1, "the reader holds at most one line");
    return 0;
}
