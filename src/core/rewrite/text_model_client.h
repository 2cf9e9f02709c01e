#pragma once
// One rewrite on the local text model: which server configuration a catalog
// entry needs, and the streamed chat completion against a running server,
// with the model's thinking removed and every failure worded for the user.
// Waiting for the server to be ready is the local rewriter's part.
//
// Any thread; each call blocks its caller until the answer is complete.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/engine/device_choice.h"
#include "core/engine/text_engine_config.h"
#include "core/models/catalog.h"
#include "core/net/https_client.h"
#include "core/rewrite/event_stream.h"
#include "core/rewrite/rewrite_engine.h"

namespace orlato {

inline constexpr std::string_view k_text_model_missing =
    "The text model is not on this PC. Download it under Cleanup, or choose another.";
inline constexpr std::string_view k_text_server_stopped = "The model on this PC was stopped.";
inline constexpr std::string_view k_text_server_not_ready = "The model on this PC was not ready yet.";
inline constexpr std::string_view k_text_server_unreachable =
    "The text model on this PC could not be reached.";
inline constexpr std::string_view k_text_server_refused = "The text model on this PC answered with an error.";
inline constexpr std::string_view k_text_server_broke_off = "The text model on this PC stopped answering.";
inline constexpr std::string_view k_text_server_silent = "The text model on this PC wrote nothing.";

// The configuration for the entry: its engine program for use_gpu and its
// model file, both present, and the adapter's name when use_gpu and an
// adapter is given. No entry, an online one or one not installed: the setup
// error k_text_model_missing.
Result<TextEngineConfig> resolve_text_model(const CatalogPlaces& places,
                                            const std::optional<CatalogModel>& entry, bool use_gpu,
                                            const std::optional<PreferredAdapter>& adapter);
// The same with this process's places and preferred adapter.
Result<TextEngineConfig> resolve_text_model(const std::optional<CatalogModel>& entry, bool use_gpu);

// Where a ready server answers: "http://127.0.0.1:" + port, and its key
// (empty: no Authorization header).
struct TextServerAddress {
    std::string base;
    std::string key;
};

// Reads the answer as an event stream in k_event_read_size pieces until
// "[DONE]", its end, or `cancel` is set before a read, handing on each
// payload. A read failure or an overlong line is the error.
Status read_event_stream(HttpResponse& response, const std::atomic<bool>& cancel,
                         const EventStreamReader::OnPayload& on_payload);

// Sends the request to the server and hands each piece of the answer,
// thinking removed, to on_text. Success when text was handed on and the
// model ended the answer itself, or cancel is set; an answer that ended at
// its budget (finish_reason "length") fails as cut short at that budget;
// otherwise one of the k_text_server_ texts, of the Other kind, with what
// the server said about an error (status, error.message) as the detail.
RewriteStatus ask_text_server(HttpTransport& transport, const TextServerAddress& server,
                              const RewriteRequest& request, const std::atomic<bool>& cancel,
                              const RewriteSink& on_text);

}  // namespace orlato
