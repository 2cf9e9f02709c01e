#include "app/tools.h"

#include <cstdio>
#include <string>

#include "app/desktop_session_choice.h"
#include "base/path_text.h"
#include "core/audio/audio_tools.h"
#include "core/download/install_tool.h"
#include "core/download/add_model_tool.h"
#include "core/download/models_tool.h"
#include "core/search/search_tool.h"
#include "core/stt/transcribe_tool.h"
#include "core/typing/type_tool.h"
#include "core/update/update_check.h"
#include "platform/desktop_session.h"
#include "platform/environment.h"
#include "platform/http_transport.h"
#include "platform/audio_capture.h"
#include "platform/mp3_encoder.h"
#include "core/settings/settings_store.h"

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
    const std::optional<ToolKind> kind = find_tool(tool.command, tool.args.size());
    if (!kind) return fail("not available in this build yet");
    switch (*kind) {
        case ToolKind::Mic: {
            std::unique_ptr<CaptureBackend> backend = make_capture_backend();
            return run_mic_tool(*backend, print_line);
        }
        case ToolKind::Encode: {
            std::unique_ptr<Mp3Encoder> encoder = make_mp3_encoder();
            return run_encode_tool(path_from_utf8(tool.args[0]), path_from_utf8(tool.args[1]), *encoder,
                                   print_line);
        }
        case ToolKind::Transcribe:
            return run_transcribe_tool(load_settings(), path_from_utf8(tool.args[0]), print_line);
        case ToolKind::Search: return run_search_tool(load_settings(), tool.args[0], print_line);
        case ToolKind::Models: return run_models_tool(load_settings(), print_line);
        case ToolKind::CheckUpdate:
            return run_check_update_tool(system_http_transport(), builtin_update_source(), print_line);
        case ToolKind::InstallModel: return run_install_model_tool(load_settings(), tool.args[0], print_line);
        case ToolKind::AddModel: return run_add_model_tool(load_settings(), tool.args[0], print_line);
        case ToolKind::Type: {
            const DesktopSession& session = desktop_session_or_usual(process_environment());
            Result<std::unique_ptr<Desktop>> desktop = session.open_desktop();
            if (!desktop) return std::unexpected(desktop.error());
            const Status typed = run_type_tool(**desktop, tool.args[0], print_line);
            // Without its X server the typing did nothing, whatever it reported.
            if (session.desktop_lost()) return fail("the X display was lost");
            return typed;
        }
    }
    return fail("not available in this build yet");
}

}  // namespace orlato
