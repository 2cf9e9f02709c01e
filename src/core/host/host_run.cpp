#include "core/host/host_run.h"

#include <algorithm>
#include <thread>

#include "base/log.h"
#include "core/dictation/dictation_state.h"
#include "core/host/host.h"
#include "core/settings/settings_store.h"

namespace orlato {
namespace {

class StateControl final : public DictationControl {
public:
    explicit StateControl(DictationState& state) : m_state(state) {}
    void set_notify(std::function<void()> notify) override { m_state.set_notify(std::move(notify)); }
    void set_pause_enter(std::function<void(bool)> pause_enter) override {
        m_state.set_pause_enter(std::move(pause_enter));
    }
    void apply_settings(const Settings& settings, bool force) override { m_state.apply_settings(settings, force); }
    void set_transcript_feed(std::function<void(std::string_view)> feed) override {
        m_state.set_transcript_feed(std::move(feed));
    }
    void start(DictationMode mode, int action_index, std::optional<PipeRequest> request) override {
        m_state.start(mode, action_index, std::move(request));
    }
    void finish() override { m_state.finish(); }
    void cancel() override { m_state.cancel(); }
    void set_key_held(bool held) override { m_state.set_key_held(held); }
    void request_enter() override { m_state.request_enter(); }
    bool is_running() const override { return m_state.is_running(); }
    bool has_ended() const override { return m_state.has_ended(); }
    bool is_finishing() const override { return m_state.is_finishing(); }
    int input_level() const override {
        const auto levels = m_state.current_levels();
        if (!levels) return 0;
        return static_cast<int>(std::min<std::uint32_t>(levels->levels.indicator(), 32767));
    }
    std::vector<SessionOutcome> take_outcomes() override { return m_state.take_outcomes(); }
    std::vector<SessionError> take_errors() override { return m_state.take_errors(); }
    bool wait_all_ended(std::chrono::milliseconds limit) override { return m_state.wait_all_ended(limit); }

private:
    DictationState& m_state;
};

// Claimed, or nothing when another copy runs (it was told, and this start
// ends with success).
Result<bool> claim_instance(HostServices& services, StartMode mode) {
    const auto first_try = services.runtime.clock();
    for (;;) {
        auto claim = services.platform->try_claim_instance();
        if (!claim) return std::unexpected(claim.error());
        if (*claim == InstanceClaim::Claimed) return true;
        // A host that is still starting or just ending holds the claim
        // without answering; wait for it to answer or to let go.
        if (services.instance.find_running_host() || services.runtime.clock() - first_try >= k_claim_wait) {
            if (services.runtime.log)
                services.runtime.log("Orlato is already running");
            else
                log("Orlato is already running");
            if (mode != StartMode::Background) services.instance.post_to_running_host(HostMessage::ShowWindow);
            return false;
        }
        services.runtime.sleep(k_claim_step);
    }
}

}  // namespace

std::unique_ptr<DictationControl> dictation_control(DictationState& state) {
    return std::make_unique<StateControl>(state);
}

void choose_offline_english(Settings& settings) {
    const auto model = offline_english_model();
    if (!model) return;
    settings.provider = Provider::Local;
    settings.model = *model;
}

Status run_host(const Settings& settings, HostServices& services, StartMode mode) {
    auto claimed = claim_instance(services, mode);
    if (!claimed) return std::unexpected(claimed.error());
    if (!*claimed) return {};
    Host host(settings, services, mode);
    if (Status started = host.start_up(); !started) {
        host.shut_down();
        return started;
    }
    Status ran = services.platform->run(host);
    host.shut_down();
    host.end_dictations();
    return ran;
}

bool request_show_running_host(const HostIdentity& identity, StartMode mode) {
    if (!find_running_host(identity)) return false;
    if (mode != StartMode::Background) post_to_running_host(identity, HostMessage::ShowWindow);
    return true;
}

bool ask_running_host_to_quit(const HostIdentity& identity, QuitRequest request) {
    if (!request.find) request.find = [&identity] { return find_running_host(identity); };
    if (!request.post_quit) request.post_quit = [&identity] { post_to_running_host(identity, HostMessage::Quit); };
    if (!request.clock) request.clock = [] { return std::chrono::steady_clock::now(); };
    if (!request.sleep) request.sleep = [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); };
    const auto first_try = request.clock();
    for (;;) {
        if (!request.find()) return true;
        if (request.clock() - first_try > k_quit_limit) return false;
        request.post_quit();
        request.sleep(k_quit_step);
    }
}

}  // namespace orlato
