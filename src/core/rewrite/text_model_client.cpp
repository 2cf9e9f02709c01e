/*
 * Picks the program and model file for a catalog entry, and runs one rewrite as a streamed chat
 * completion. Response bytes pass through read_event_stream into the line reader, whose payloads
 * come back to a callback in ask_text_server; that filters out thinking and hands text to the
 * caller's sink at once. The callback has no way to stop the reading, so it notes failures, a
 * cut-off and written text in local variables. The outcome is chosen from these after the stream
 * has ended, and the order of those checks matters.
 */
#include "core/rewrite/text_model_client.h"

#include <array>
#include <chrono>

#include "core/rewrite/text_request.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

std::unexpected<Error> missing_model() {
    return fail(std::string(k_text_model_missing), ErrorKind::TranscriptionSetup);
}

std::unexpected<Error> failure(std::string_view text) {
    return fail(std::string(text));
}

// An error answer's body is read only for the server's message, so a small
// part of it in a short time is enough.
constexpr std::size_t k_error_body_limit = 65536;
constexpr auto k_error_body_deadline = 10s;

std::unexpected<RewriteError> failure(std::string_view text, std::string detail) {
    RewriteError error(Error{ErrorKind::Other, std::string(text)});
    error.detail = std::move(detail);
    return std::unexpected(std::move(error));
}

// What a server that refused the request said: its JSON message when there
// is one, the status in any case.
std::string refusal_detail(HttpResponse& response) {
    // The status comes first and stands alone when the body cannot be read or holds no message:
    // "status 500", or "status 500, out of memory" when the server explains itself.
    std::string detail = "status " + std::to_string(response.status);
    const Result<std::string> body = read_body(response, k_error_body_limit, k_error_body_deadline);
    if (!body) return detail;
    if (const std::optional<std::string> message = server_error_message(*body)) detail += ", " + *message;
    return detail;
}

}  // namespace

Result<TextEngineConfig> resolve_text_model(const CatalogPlaces& places,
                                            const std::optional<CatalogModel>& entry, bool use_gpu,
                                            const std::optional<PreferredAdapter>& adapter) {
    if (!entry || entry->engine == EngineKind::None || entry->model.file.empty()) return missing_model();
    if (!is_installed(places, *entry, use_gpu)) return missing_model();
    const std::optional<std::filesystem::path> program = engine_program(places, entry->engine, use_gpu);
    const std::optional<std::filesystem::path> model = model_path(places, entry->model.file);
    // Both lookups return optionals, so they are tested before being dereferenced below, even
    // though is_installed has already said yes.
    if (!program || !model) return missing_model();
    TextEngineConfig config;
    config.program = *program;
    config.model = *model;
    if (use_gpu && adapter) config.adapter = adapter->name;
    return config;
}

Result<TextEngineConfig> resolve_text_model(const std::optional<CatalogModel>& entry, bool use_gpu) {
    return resolve_text_model(current_places(), entry, use_gpu, preferred_adapter());
}

Status read_event_stream(HttpResponse& response, const std::atomic<bool>& cancel,
                         const EventStreamReader::OnPayload& on_payload) {
    // The reader lives across all reads because a line may be split between two of them; it keeps
    // the unfinished part until the rest arrives.
    EventStreamReader reader;
    std::array<char, k_event_read_size> buffer{};
    while (!cancel.load()) {
        Result<std::size_t> got = read_chunk(response, buffer);
        if (!got) return std::unexpected(got.error());
        // Zero bytes mean the response has ended, which is accepted without a "[DONE]".
        if (*got == 0) return {};
        Result<EventFlow> flow = reader.feed(std::string_view(buffer.data(), *got), on_payload);
        if (!flow) return std::unexpected(flow.error());
        if (*flow == EventFlow::Done) return {};
    }
    return {};
}

RewriteStatus ask_text_server(HttpTransport& transport, const TextServerAddress& server,
                              const RewriteRequest& request, const std::atomic<bool>& cancel,
                              const RewriteSink& on_text) {
    HttpRequest http;
    http.url = chat_completions_address(server.base);
    http.body = HttpBody{HttpBody::Kind::Json, text_request_body(request)};
    if (!server.key.empty()) http.headers.emplace_back("Authorization", "Bearer " + server.key);
    http.connect_timeout = 10s;
    http.answer_timeout = 180s;
    Result<HttpResponse> response = send_checked(transport, http);
    if (!response) return failure(k_text_server_unreachable);
    // A refusal is handled before streaming, since its body is read as one error message and not
    // as events.
    if (response->status < 200 || response->status > 299)
        return failure(k_text_server_refused, refusal_detail(*response));

    ThinkFilter filter;
    bool wrote = false;
    // Set when max_tokens was spent. For a Clean text of 1000 characters that budget is 2 * 1000 +
    // 256 = 2256 tokens before clamping; the error reports the same figure, computed again from
    // the request.
    bool cut_short = false;
    std::optional<std::string> server_error;
    const Status read = read_event_stream(*response, cancel, [&](EventField field, std::string_view payload) {
        // Nothing after a failure counts: the answer is not whole.
        if (server_error) return;
        if (field == EventField::Error) {
            // The optional must be set even when the line holds no readable message, because its
            // presence is what marks the failure; the detail is then empty.
            server_error = server_error_message(payload).value_or("");
            return;
        }
        ChatEvent event = read_chat_event(payload);
        if (event.error) {
            server_error = std::move(event.error);
            return;
        }
        // Tested before the content, because an event may carry a finish_reason and no text, and
        // the return below would then miss the cut-off.
        if (event.finish_reason == "length") cut_short = true;
        if (!event.content) return;
        const std::string text = filter.take(*event.content);
        // The filter gives nothing for thinking or a tag still held back. Leaving wrote false here
        // makes an answer of thinking alone end as k_text_server_silent.
        if (text.empty()) return;
        wrote = true;
        on_text(text);
    });
    // Cancel outranks every other outcome of the stream, so a read that failed after the caller
    // gave up is still a success. The server's own error comes before a broken read because it
    // says more about the cause, and the cut-off comes before wrote, which would otherwise pass a
    // partial text as complete.
    if (cancel.load()) return {};
    if (server_error) return failure(k_text_server_refused, *server_error);
    if (!read) return failure(k_text_server_broke_off);
    // The model stopped because the budget was spent, not because the text
    // was done: what it wrote is the start of a rewrite, not a rewrite.
    if (cut_short) return std::unexpected(rewrite_cut_short(rewrite_token_budget(request)));
    if (wrote) return {};
    return failure(k_text_server_silent);
}

}  // namespace orlato
