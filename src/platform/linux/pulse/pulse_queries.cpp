/*
 * Turns libpulse's asynchronous requests into blocking calls. Each query keeps a reply on its own
 * stack, hands its address to the request and waits in PulseContext::finish(), while a callback on
 * the loop's thread fills the reply. libpulse's structures last only as long as the callback, so
 * what is needed is copied out there. finish() cancels an operation that did not complete, so no
 * late callback writes to a reply that is gone.
 */
#include "platform/linux/pulse/pulse_queries.h"

#include <cstring>

namespace orlato {
namespace {

std::string text_or_empty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

struct SourceReply {
    std::vector<PulseSourceInfo> sources;
    bool failed = false;
};

// Runs once per source with eol 0, then a last time with a positive eol at the end of the list or
// a negative one on an error.
void on_source(pa_context*, const pa_source_info* info, int eol, void* reply_pointer) {
    auto* reply = static_cast<SourceReply*>(reply_pointer);
    if (eol < 0) reply->failed = true;
    if (eol == 0 && info != nullptr) reply->sources.push_back(describe_source(*info));
}

// A connection that is still ready is reported as giving no answer; one that has failed gives its
// own error.
std::unexpected<Error> unanswered(PulseContext& context) {
    return fail(context.usable() ? std::string(k_pulse_no_answer) : context.last_error());
}

}  // namespace

PulseSourceInfo describe_source(const pa_source_info& info) {
    PulseSourceInfo source;
    source.index = info.index;
    source.name = text_or_empty(info.name);
    source.description = text_or_empty(info.description);
    source.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
    const char* bus =
        info.proplist != nullptr ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS) : nullptr;
    source.bluetooth = bus != nullptr && std::strcmp(bus, "bluetooth") == 0;
    source.rate = info.sample_spec.rate;
    // Without an active port, unplugged stays false and the fingerprint empty. An unknown plug
    // state does not count as unplugged. A port "mic" with nothing plugged in (value 1) gives
    // "mic/1"; plugging in (value 2) makes it "mic/2".
    if (info.active_port != nullptr) {
        source.unplugged = info.active_port->available == PA_PORT_AVAILABLE_NO;
        source.fingerprint = text_or_empty(info.active_port->name) + "/" +
                             std::to_string(static_cast<int>(info.active_port->available));
    }
    return source;
}

Result<PulseServerInfo> query_server(PulseContext& context) {
    struct Reply {
        PulseServerInfo info;
    } reply;
    pa_operation* operation = pa_context_get_server_info(
        context.context(),
        [](pa_context*, const pa_server_info* info, void* reply_pointer) {
            if (info == nullptr) return;
            auto* r = static_cast<Reply*>(reply_pointer);
            r->info.default_source = text_or_empty(info->default_source_name);
            r->info.default_sink = text_or_empty(info->default_sink_name);
        },
        &reply);
    if (!context.finish(operation)) return unanswered(context);
    return reply.info;
}

Result<std::optional<PulseSourceInfo>> query_source(PulseContext& context, std::string_view name) {
    SourceReply reply;
    // A view need not end in a null byte, which the C call relies on.
    const std::string name_text(name);
    pa_operation* operation =
        pa_context_get_source_info_by_name(context.context(), name_text.c_str(), &on_source, &reply);
    if (!context.finish(operation)) return unanswered(context);
    // A name the server does not know ends the reply with an error (no such
    // entity): that is an answer, not a failure.
    if (reply.sources.empty()) return std::nullopt;
    return std::move(reply.sources.front());
}

Result<std::vector<PulseSourceInfo>> query_sources(PulseContext& context) {
    SourceReply reply;
    pa_operation* operation = pa_context_get_source_info_list(context.context(), &on_source, &reply);
    if (!context.finish(operation) || reply.failed) return unanswered(context);
    return std::move(reply.sources);
}

Result<std::uint32_t> query_sink_rate(PulseContext& context, std::string_view name) {
    struct Reply {
        // Stays empty when no output of that name was delivered, which is told apart from a rate
        // below.
        std::optional<std::uint32_t> rate;
    } reply;
    const std::string name_text(name);
    pa_operation* operation = pa_context_get_sink_info_by_name(
        context.context(), name_text.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* reply_pointer) {
            if (eol == 0 && info != nullptr)
                static_cast<Reply*>(reply_pointer)->rate = info->sample_spec.rate;
        },
        &reply);
    if (!context.finish(operation)) return unanswered(context);
    if (!reply.rate) return fail(pulse_reason(PA_ERR_NOENTITY));
    return *reply.rate;
}

}  // namespace orlato
