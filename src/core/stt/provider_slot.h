#pragma once
// Building the configured speech provider, and keeping it ready ahead of the
// first dictation.
//
// A ProviderSlot belongs to one settings snapshot. Its provider is built
// lazily, at most once successfully: the first get() builds it under the
// slot's lock, later calls return the same provider. A failed build is not
// kept, so the next get() tries again (the user may have fixed the cause).
// prepare_provider() makes a new slot and builds it at once on the thread
// "orlato-connect", so that connecting or loading a model happens before the
// user presses the hotkey. A dictation that starts meanwhile waits on the
// slot's lock and then uses what that thread built.
//
// When the settings change, the owner makes a new slot; the old provider is
// dropped when the last dictation that still uses it ends.

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "core/settings/settings.h"
#include "core/stt/speech.h"
#include "platform/environment.h"

namespace orlato {

// From a settings snapshot to a provider, or the error that explains why not.
using ProviderBuilder = std::function<Result<std::shared_ptr<SpeechProvider>>(const Settings&)>;
// Where a slot writes its log lines; empty means the program's log.
using LogSink = std::function<void(std::string_view)>;

// The provider for the settings. Checks first that a model is chosen (for
// every provider), then what each provider needs from the user. Nothing is
// cached here. May block (the local provider starts its server). Any thread.
Result<std::shared_ptr<SpeechProvider>> build_provider(const Settings& settings);
// The same, reading GEMINI_API_KEY from the given environment.
Result<std::shared_ptr<SpeechProvider>> build_provider(const Settings& settings, const Environment& environment);

class ProviderSlot : public std::enable_shared_from_this<ProviderSlot> {
public:
    ProviderSlot(Settings settings, ProviderBuilder builder, LogSink log = {});
    // Waits for the "orlato-connect" thread only when another thread drops the
    // last reference, which cannot happen before that thread has finished its
    // build (it holds a reference while it works).
    ~ProviderSlot();

    ProviderSlot(const ProviderSlot&) = delete;
    ProviderSlot& operator=(const ProviderSlot&) = delete;

    // The cached provider, or a new one built under the lock; a failure is
    // returned and not kept. Any thread; blocks while another thread builds.
    Result<std::shared_ptr<SpeechProvider>> get();

    const Settings& settings() const { return m_settings; }

private:
    friend std::shared_ptr<ProviderSlot> prepare_provider(Settings, ProviderBuilder, LogSink);

    void write_log(std::string_view line) const;

    const Settings m_settings;
    const ProviderBuilder m_builder;
    const LogSink m_log;
    std::mutex m_mutex;
    std::shared_ptr<SpeechProvider> m_provider;  // guarded by m_mutex
    std::thread m_connect;
};

// A new slot for the settings whose provider is being built on the thread
// "orlato-connect". A failure there is only logged, as "speech provider not
// ready: " + the error's text; the first dictation then builds again. When
// the thread cannot be started, that is logged too and the provider is built
// on first use. Called at start-up and when settings that the provider is
// built from change.
std::shared_ptr<ProviderSlot> prepare_provider(Settings settings, ProviderBuilder builder = {}, LogSink log = {});

}  // namespace orlato
