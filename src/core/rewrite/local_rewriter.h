#pragma once
// The rewrite engines the program builds from the settings: the local one,
// which runs each rewrite on the text model's server of this PC, and the
// Orlato Pro one, which this build does not have yet. Also the rule of when
// rewriting is in use, which decides whether the text server is started
// ahead of use or stopped.
//
// Threads: a LocalRewriter is shared by the dictation context and the
// sessions: rewrite on any number of session threads at once, prepare on
// any thread (it returns at once). The rest are pure functions.

#include <chrono>
#include <functional>
#include <memory>

#include "core/engine/text_engine.h"
#include "core/net/https_client.h"
#include "core/rewrite/rewrite_engine.h"
#include "core/settings/settings.h"

namespace orlato {

// The configuration a rewrite needs, or the setup error.
using TextModelResolver = std::function<Result<TextEngineConfig>()>;

class LocalRewriter final : public RewriteEngine {
public:
    LocalRewriter(TextEngine& engine, HttpTransport& transport, TextModelResolver resolve,
                  std::chrono::milliseconds wait_poll = std::chrono::milliseconds(25));

    // Resolves the model, asks the engine for its server, waits for it to be
    // ready (cancelling there fails) and sends the rewrite.
    RewriteStatus rewrite(const RewriteRequest& request, const std::atomic<bool>& cancel,
                          const RewriteSink& on_text) override;
    // Starts the server and the idle watch; a model that is not installed is
    // left for the rewrite to report.
    void prepare() override;

private:
    TextEngine& m_engine;
    HttpTransport& m_transport;
    const TextModelResolver m_resolve;
    const std::chrono::milliseconds m_wait_poll;
};

// True when text_model names Orlato Pro: empty or "orlato-pro" in any case.
bool uses_orlato_pro(const Settings& settings);

// True when any dictation the settings allow would rewrite: a cleanup
// other than plain, the Enter hotkey with its cleanup, the command hotkey,
// or an action with a hotkey and a cleanup.
bool rewriting_in_use(const Settings& settings);

// The Orlato Pro rewriter where text_model names it (failing with "not
// available in this build yet"), else the local one for the catalog's text
// model of that id on this program's text engine.
std::shared_ptr<RewriteEngine> build_rewrite_engine(const Settings& settings);

}  // namespace orlato
