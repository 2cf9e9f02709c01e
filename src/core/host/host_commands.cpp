// The host's commands that come from the user outside a dictation: the tray
// menu and its commands, clicks on the icon and on notices, and changes of
// the settings, whether from the menu or from settings.ini edited by hand.

#include <utility>

#include "base/path_text.h"
#include "core/host/host.h"
#include "core/host/tray_menu.h"

namespace orlato {

void Host::open_settings() {
    m_services.shell.open_settings_page(m_settings.first_run && m_settings.model.empty() ? SettingsPage::Welcome
                                                                                  : SettingsPage::Settings);
}

void Host::notice_clicked() {
    const NoticeClick click = m_notices.last_kind();
    switch (click.kind) {
        case NoticeKind::OpensPage: m_services.shell.open_settings_page(click.page); break;
        case NoticeKind::OpensMemoFolder: open_memo_folder(); break;
        // The update window is not part of this build.
        case NoticeKind::OpensUpdate:
        case NoticeKind::DoesNothing: break;
    }
}

void Host::open_memo_folder() {
    const std::filesystem::path folder = m_services.shell.memo_folder(m_settings);
    Status opened = m_services.shell.create_folders(folder);
    if (opened) opened = m_services.shell.open_folder(folder);
    if (opened) return;
    log(wrap(opened.error(), "opening the memo folder").text);
    show({k_notice_does_nothing, NoticeRepeat::Always, NoticeStyle::Warning, "Folder not opened",
          "Could not open " + path_to_utf8(folder)});
}

Menu Host::menu() {
    MenuFacts facts;
    facts.dictating = m_press.kind() != PressKind::None || m_listening;
    facts.models = m_services.models.speech_models;
    for (const CatalogModel& model : facts.models)
        facts.installed.push_back(m_services.models.installed(model, m_settings.graphics_card));
    facts.graphics_adapter = m_services.models.graphics_adapter;
    facts.update_version = m_updates.known_version();
    m_menu_microphones.clear();
    if (m_services.devices.list_microphones) {
        auto devices = m_services.devices.list_microphones();
        if (devices) {
            m_menu_microphones = *devices;
            facts.microphones = std::move(*devices);
        } else {
            log(wrap(devices.error(), "listing the microphones").text);
        }
    }
    return tray_menu(m_settings, facts);
}

void Host::show_menu() {
    const std::optional<int> chosen = m_platform.tray().show_menu(menu());
    // What workers posted while the menu's own loop ran is handled now,
    // once each.
    for (HostMessage message : m_pending.take()) m_platform.post(message);
    if (chosen && *chosen != 0) run_menu_command(*chosen);
}

void Host::on_tray(const TrayAction& action) {
    switch (action.kind) {
        case TrayAction::Kind::OpenMenu: show_menu(); break;
        case TrayAction::Kind::Activate: open_settings(); break;
        case TrayAction::Kind::NoticeClicked: notice_clicked(); break;
        case TrayAction::Kind::Chosen: run_menu_command(action.id); break;
        case TrayAction::Kind::HostReturned:
            if (auto added = m_platform.tray().re_add(); !added)
                log("adding the tray icon again failed: " + added.error().text);
            break;
    }
}

void Host::run_menu_command(int id) {
    Settings changed = m_settings;
    if (id == k_menu_settings) {
        open_settings();
    } else if (id == k_menu_quit) {
        m_platform.quit();
    } else if (id == k_menu_memos) {
        open_memo_folder();
    } else if (id == k_menu_check_updates) {
        m_updates.start_check(UpdateAsker::User);
    } else if (id == k_menu_update) {
        // Until the update window exists, the notice names the version.
        m_updates.show_known_release();
    } else if (id == k_menu_graphics_card) {
        changed.graphics_card = !changed.graphics_card;
        commit_settings(std::move(changed));
    } else if (id == k_menu_download_models) {
        m_services.shell.open_settings_page(SettingsPage::Models);
    } else if (id >= k_menu_first_model && id < k_menu_first_model + static_cast<int>(k_menu_max_models)) {
        const auto n = static_cast<std::size_t>(id - k_menu_first_model);
        if (n >= m_services.models.speech_models.size()) return;
        changed.provider = m_services.models.speech_models[n].provider;
        changed.model = m_services.models.speech_models[n].id;
        commit_settings(std::move(changed));
    } else if (id == k_menu_default_microphone) {
        changed.microphone.clear();
        commit_settings(std::move(changed));
    } else if (id >= k_menu_first_microphone) {
        const auto n = static_cast<std::size_t>(id - k_menu_first_microphone);
        if (n >= m_menu_microphones.size()) return;
        changed.microphone = m_menu_microphones[n].id;
        commit_settings(std::move(changed));
    }
    // Start with Windows and the hub are not offered by this build.
}

void Host::commit_settings(Settings changed) {
    if (changed == m_settings) return;
    const Settings before = std::exchange(m_settings, std::move(changed));
    apply_changed_settings(before);
    if (auto saved = m_services.settings_file.save(m_settings); !saved) {
        log(saved.error().full_text());
        show({k_notice_does_nothing, NoticeRepeat::Always, NoticeStyle::Warning, "Settings not saved",
              saved.error().full_text()});
    }
}

void Host::apply_changed_settings(const Settings& before) {
    m_dictation.apply_settings(m_settings, false);
    m_gate.clear_marks();
    // Registering anew only when a key changed keeps a refused key from
    // repeating its notice after every unrelated change.
    if (hotkey_entries(before) != hotkey_entries(m_settings)) register_hotkeys();
    apply_pipe_settings(before);
    m_updates.apply_settings(before, m_settings);
    update_tray();
}

void Host::settings_file_changed() {
    auto read = m_services.settings_file.reread();
    if (!read) {
        log(wrap(read.error(), "re-reading the settings").text + "; the settings in force stay");
        return;
    }
    report_settings(read->report);
    // Our own saves come back through the watch too; they change nothing.
    if (read->settings == m_settings) return;
    const Settings before = std::exchange(m_settings, std::move(read->settings));
    log("settings.ini was changed by another program; its settings are in force now");
    apply_changed_settings(before);
}

void Host::report_settings(const SettingsReport& report) {
    // Once per version of the file: the watch fires again for our own saves
    // and for editors that write a file in several steps, and an unchanged
    // mistake must not fill the log or repeat its notice.
    if (m_reported_settings == report.version) return;
    m_reported_settings = report.version;
    for (const SettingsProblem& problem : report.problems) log(problem.text());
    if (const SettingsProblem* provider = report.provider_problem()) show(unreadable_provider_notice(*provider));
}

void Host::watch_settings_file() {
    if (!m_services.settings_file.watch) return;
    auto watch = m_services.settings_file.watch(coalesce(m_work, [this] { settings_file_changed(); }));
    if (!watch) {
        log(wrap(watch.error(), "watching settings.ini").text);
        return;
    }
    m_watch = std::move(*watch);
}

}  // namespace orlato
