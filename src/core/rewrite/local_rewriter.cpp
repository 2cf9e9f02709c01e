/*
 * Turns the settings into a rewrite engine and runs rewrites on the local text server. A local
 * rewrite resolves its model, passes the configuration to the shared TextEngine, polls until a
 * server is ready, then sends the request to the leased port with the leased key. The engine is
 * given the configuration before it is asked for a server. Engine and transport are held by
 * reference and must outlive the rewriter.
 */
#include "core/rewrite/local_rewriter.h"

#include <thread>

#include "base/text.h"
#include "core/engine/device_choice.h"
#include "core/models/catalog.h"
#include "core/rewrite/text_model_client.h"

namespace orlato {
namespace {

// Stands where the Orlato Pro rewriter goes; the settings may already
// name it.
class UnavailableProRewriter final : public RewriteEngine {
public:
    RewriteStatus rewrite(const RewriteRequest&, const std::atomic<bool>&, const RewriteSink&) override {
        return fail("not available in this build yet");
    }
    void prepare() override {}
};

}  // namespace

LocalRewriter::LocalRewriter(TextEngine& engine, HttpTransport& transport, TextModelResolver resolve,
                             std::chrono::milliseconds wait_poll)
    : m_engine(engine), m_transport(transport), m_resolve(std::move(resolve)), m_wait_poll(wait_poll) {}

RewriteStatus LocalRewriter::rewrite(const RewriteRequest& request, const std::atomic<bool>& cancel,
                                     const RewriteSink& on_text) {
    // Resolving on each call, not at construction, lets a model installed since the last rewrite
    // be found.
    const Result<TextEngineConfig> config = m_resolve();
    if (!config) return std::unexpected(config.error());
    m_engine.ensure(*config);
    TextServerLease lease;
    for (;;) {
        // The look comes before the cancel test, so a ready server ends the wait even when cancel
        // is already set; ask_text_server then deals with the cancel. While the server is still
        // starting, a cancel is noticed after at most about one m_wait_poll, 25 ms by default.
        const TextServerLook look = m_engine.look_for_server();
        if (look.kind == TextServerLook::Kind::Stopped) return fail(std::string(k_text_server_stopped));
        if (look.kind == TextServerLook::Kind::Failed) return fail(look.reason);
        if (look.kind == TextServerLook::Kind::Ready) {
            lease = look.lease;
            break;
        }
        if (cancel.load()) return fail(std::string(k_text_server_not_ready));
        std::this_thread::sleep_for(m_wait_poll);
    }
    m_engine.start_idle_watch();
    return ask_text_server(m_transport, {"http://127.0.0.1:" + std::to_string(lease.port), lease.key},
                           request, cancel, on_text);
}

void LocalRewriter::prepare() {
    const Result<TextEngineConfig> config = m_resolve();
    if (!config) return;
    m_engine.ensure(*config);
    m_engine.start_idle_watch();
}

bool uses_orlato_pro(const Settings& settings) {
    return settings.text_model.empty() || equals_ascii_ci(settings.text_model, "orlato-pro");
}

bool rewriting_in_use(const Settings& settings) {
    if (settings.cleanup != Cleanup::Plain) return true;
    if (settings.hotkey_enter && settings.cleanup_enter != Cleanup::Plain) return true;
    if (settings.hotkey_command) return true;
    for (const Action& action : settings.actions) {
        if (action.hotkey && action.cleanup != Cleanup::Plain) return true;
    }
    return false;
}

std::shared_ptr<RewriteEngine> build_rewrite_engine(const Settings& settings) {
    if (uses_orlato_pro(settings)) return std::make_shared<UnavailableProRewriter>();
    // An id the catalog does not know is no error here: the empty entry is captured, and each
    // rewrite then fails with k_text_model_missing.
    const std::optional<CatalogModel> entry = find_text_model(settings.text_model);
    const bool use_gpu = settings.graphics_card && preferred_adapter().has_value();
    // The lambda copies entry and use_gpu, so the engine does not depend on the settings object
    // staying alive.
    return std::make_shared<LocalRewriter>(text_engine(), system_http_transport(),
                                           [entry, use_gpu] { return resolve_text_model(entry, use_gpu); });
}

}  // namespace orlato
