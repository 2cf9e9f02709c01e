#include "app/tools.h"

#include <cstdio>
#include <string>

#include "base/path_text.h"
#include "core/audio/audio_tools.h"
#include "platform/audio_capture.h"
#include "platform/mp3_encoder.h"

namespace orlato {
namespace {

// Tools print to the standard error stream only; standard output stays empty
// so that a tool's output never mixes into a pipeline.
void print_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

Status run_tool(const role::Tool& tool) {
    if (tool.command == "mic") {
        std::unique_ptr<CaptureBackend> backend = make_capture_backend();
        return run_mic_tool(*backend, print_line);
    }
    if (tool.command == "encode" && tool.args.size() == 2) {
        std::unique_ptr<Mp3Encoder> encoder = make_mp3_encoder();
        return run_encode_tool(path_from_utf8(tool.args[0]), path_from_utf8(tool.args[1]), *encoder, print_line);
    }
    return fail("not available in this build yet");
}

}  // namespace orlato
