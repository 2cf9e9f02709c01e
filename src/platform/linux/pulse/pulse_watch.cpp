/*
 * Remembers the default source and each source's fingerprint, and reports to DeviceEvents when
 * they change. start() records the first state and then subscribes. From there on_event() reports
 * sources that come or go at once; for new or changed sources and for server events it requests
 * details, which on_source() or on_server() compares with the remembered state and stores. All of
 * these callbacks run on the loop's thread with its lock held.
 */
#include "platform/linux/pulse/pulse_watch.h"

#include <map>
#include <string>

#include "platform/linux/pulse/pulse_context.h"
#include "platform/linux/pulse/pulse_queries.h"

namespace orlato {
namespace {

constexpr std::string_view k_step = "watching the audio devices";

// The loop's thread is the only one that touches the fields after start.
class PulseDeviceWatch final : public DeviceWatch {
public:
    PulseDeviceWatch(std::shared_ptr<PulseContext> context, DeviceEvents& events)
        : m_context(std::move(context)), m_events(events) {}

    // Must not run on the loop's thread, say from inside devices_changed(), because stopping the
    // loop waits for that thread. The inner scope releases the lock before the reset, since the
    // loop must not be stopped while the caller holds it.
    ~PulseDeviceWatch() override {
        {
            PulseLock lock(*m_context);
            pa_context_set_subscribe_callback(m_context->context(), nullptr, nullptr);
            m_context->set_failure_handler(nullptr);
        }
        // The context's destructor stops the loop, so no callback runs once
        // this object is gone.
        m_context.reset();
    }

    Status start() {
        PulseLock lock(*m_context);
        auto server = query_server(*m_context);
        if (!server) return std::unexpected(wrap_phrase(server.error(), k_step));
        m_default_source = server->default_source;
        auto sources = query_sources(*m_context);
        if (!sources) return std::unexpected(wrap_phrase(sources.error(), k_step));
        // Without this baseline, the first change of a source already present would only be
        // recorded by on_source(), not reported.
        for (const PulseSourceInfo& source : *sources) m_fingerprints[source.index] = source.fingerprint;

        pa_context_set_subscribe_callback(m_context->context(), &PulseDeviceWatch::on_event, this);
        m_context->set_failure_handler([this] { m_events.watch_ended(); });
        const auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (!m_context->finish(pa_context_subscribe(m_context->context(), mask, nullptr, nullptr)))
            return pulse_failure(k_step, m_context->last_error());
        return {};
    }

private:
    static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                         void* self) {
        auto* watch = static_cast<PulseDeviceWatch*>(self);
        // The type packs the object and what happened to it: a removed source arrives as 0x21,
        // which splits into 0x01 (source) and 0x20 (remove).
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                watch->m_fingerprints.erase(index);
                watch->m_events.devices_changed();
            } else {
                if (kind == PA_SUBSCRIPTION_EVENT_NEW) watch->m_events.devices_changed();
                // A change event comes for every volume step and every start
                // and stop of a stream; only a new port or plug state counts.
                pa_operation* operation =
                    pa_context_get_source_info_by_index(context, index, &PulseDeviceWatch::on_source, self);
                // Waiting with finish() here would block the very thread that delivers the answer.
                // Dropping this reference does not cancel the request.
                if (operation != nullptr) pa_operation_unref(operation);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            pa_operation* operation = pa_context_get_server_info(context, &PulseDeviceWatch::on_server, self);
            if (operation != nullptr) pa_operation_unref(operation);
        }
    }

    static void on_source(pa_context*, const pa_source_info* info, int eol, void* self) {
        if (eol != 0 || info == nullptr) return;
        auto* watch = static_cast<PulseDeviceWatch*>(self);
        const std::string fingerprint = describe_source(*info).fingerprint;
        // A new source is added without a second notice, as on_event() already gave one. For a
        // known index, "mic/2" turning into "mic/1" is stored and reported; an equal text, as
        // after a volume step, changes nothing.
        auto [it, added] = watch->m_fingerprints.try_emplace(info->index, fingerprint);
        if (!added && it->second != fingerprint) {
            it->second = fingerprint;
            watch->m_events.devices_changed();
        }
    }

    static void on_server(pa_context*, const pa_server_info* info, void* self) {
        if (info == nullptr) return;
        auto* watch = static_cast<PulseDeviceWatch*>(self);
        const std::string source = info->default_source_name != nullptr ? info->default_source_name : "";
        // Server events also come for other changes, such as a new default output, so the names
        // are compared.
        if (source != watch->m_default_source) {
            watch->m_default_source = source;
            watch->m_events.devices_changed();
        }
    }

    std::shared_ptr<PulseContext> m_context;
    // Held by reference, so it must outlive the watch.
    DeviceEvents& m_events;
    std::string m_default_source;
    std::map<std::uint32_t, std::string> m_fingerprints;
};

}  // namespace

Result<std::unique_ptr<DeviceWatch>> start_pulse_watch(DeviceEvents& events) {
    auto context = PulseContext::connect("Orlato device watch");
    if (!context) return std::unexpected(wrap_phrase(context.error(), k_step));
    auto watch = std::make_unique<PulseDeviceWatch>(std::move(*context), events);
    if (auto started = watch->start(); !started) return std::unexpected(started.error());
    return watch;
}

}  // namespace orlato
