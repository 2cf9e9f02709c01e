// What a control-pipe client sends, as the connection reads it: bytes cut
// into pieces at arbitrary places, split into lines, each line read as a
// request. Clients are other programs and may send anything. The lines must
// not depend on where the pieces were cut, the splitter must never hold more
// than one line, and every error must be writable as an event line.

#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>

#include "core/pipe/pipe_events.h"
#include "core/pipe/pipe_lines.h"
#include "core/pipe/pipe_request.h"
#include "fuzz_support.h"

using namespace orlato;

namespace {

std::vector<std::string> split(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    PipeLineSplitter splitter;
    std::vector<std::string> lines;
    const PipeLineSplitter::Sink sink = [&](const PipeLine& line) {
        fuzz::require(line.too_long || line.text.size() <= k_pipe_max_line,
                      "a line is at most the largest size");
        lines.push_back(line.too_long ? std::string("\n") : std::string(line.text));
    };
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        const std::size_t end = std::min(bytes.size(), at + cut);
        splitter.feed(bytes.substr(at, end - at), sink);
        fuzz::require(splitter.held() <= k_pipe_max_line + 1, "the splitter holds at most one line");
        at = end;
    }
    splitter.feed(bytes.substr(at), sink);
    splitter.finish(sink);
    return lines;
}

void read(const std::string& line) {
    const PipeLineResult result = read_pipe_line(line);
    if (const auto* error = std::get_if<PipeErrorEvent>(&result)) {
        fuzz::require(!error->message.empty(), "an error says what is wrong");
        const std::string event = pipe_event_line(*error);
        fuzz::require(event.back() == '\n' && event.find('\n') == event.size() - 1, "an event is one line");
        const nlohmann::json back = nlohmann::json::parse(event, nullptr, false);
        fuzz::require(back.is_object() && back["message"] == error->message, "an error event reads back");
    } else if (const auto* request = std::get_if<PipeRequest>(&result)) {
        fuzz::require(!request->id || request->id->size() <= 4 * k_pipe_max_id,
                      "an id is at most 128 characters");
    } else if (const auto* hello = std::get_if<PipeHello>(&result)) {
        fuzz::require(!hello->name || (!hello->name->empty() && hello->name->size() <= 4 * k_pipe_max_name),
                      "a name is at most 48 characters");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> cuts;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t i = 0; i < count; ++i)
        cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 4096));
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const std::vector<std::string> lines = split(bytes, cuts);
    fuzz::require(lines == split(bytes, {}), "the lines do not depend on how the input was cut");
    for (const std::string& line : lines) {
        if (line != "\n") read(line);
    }
    return 0;
}
