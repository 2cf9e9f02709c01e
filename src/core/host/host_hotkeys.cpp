// The host's hotkeys: the user's keys registered from the settings (with a
// notice for those the system refused), the temporary Escape and Enter while
// a dictation wants them, and a user key's press.

#include "core/host/host.h"

namespace orlato {
namespace {

// The modes whose words are typed into the focused window, where Enter
// finishes with a press of Enter.
bool types_text(DictationMode mode) {
    return mode == DictationMode::Type || mode == DictationMode::TypeEnter || mode == DictationMode::Command;
}

}  // namespace

void Host::register_hotkeys() {
    unregister_hotkeys();
    std::vector<Hotkey> refused;
    for (const HotkeyEntry& entry : hotkey_entries(m_settings)) {
        if (!entry.hotkey) continue;
        if (m_platform.hotkeys().register_hotkey(entry.id, *entry.hotkey))
            m_registered.push_back(entry.id);
        else
            refused.push_back(*entry.hotkey);
    }
    if (refused.empty()) return;
    log(hotkey_refused_log_line(refused));
    show({notice_kind(SettingsPage::Shortcuts), NoticeRepeat::Always, NoticeStyle::Warning,
          std::string(k_hotkey_unavailable_title), hotkey_unavailable_text(refused)});
}

void Host::unregister_hotkeys() {
    for (int id : m_registered) m_platform.hotkeys().unregister_hotkey(id);
    m_registered.clear();
}

bool Host::in_front() {
    if (!m_settings.keep_window || m_target == k_no_window || !m_desktop) return true;
    const WindowHandle front = m_desktop->foreground_window();
    return front == m_target || m_desktop->root_window(front) == m_target;
}

void Host::update_temporary_hotkeys() {
    TemporaryFacts facts;
    facts.finishing = m_dictation.is_finishing();
    facts.dictation_active = m_dictation.is_running() || facts.finishing;
    facts.listening_for_text = m_listening && types_text(m_current_mode);
    facts.in_front = in_front();
    m_front_checked = m_services.runtime.clock();
    m_temporary.update(facts);
}

void Host::on_user_hotkey(int id) {
    const auto entry = find_hotkey_entry(m_settings, id);
    if (!entry || !entry->hotkey) return;
    switch (m_press.press(entry->hotkey->key, m_services.runtime.clock())) {
        case PressStep::Start: start_request(*entry); break;
        case PressStep::Stop: stop_request(); break;
        case PressStep::Ignore: break;
    }
}

void Host::finish_with_enter() {
    if (!m_listening || !types_text(m_current_mode)) return;
    m_temporary.set_enter_finished();
    m_dictation.request_enter();
    m_press.clear();
    stop_request();
}

}  // namespace orlato
