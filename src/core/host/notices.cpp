#include "core/host/notices.h"

#include <cmath>
#include <cstdio>

#include "base/path_text.h"
#include "core/settings/speech_providers.h"

namespace orlato {

NoticeBoard::NoticeBoard(Tray& tray, bool separate_copy, Clock clock, LogSink log)
    : m_tray(tray), m_separate_copy(separate_copy), m_clock(std::move(clock)), m_log(std::move(log)) {}

NoticeOutcome NoticeBoard::show(const NoticeRequest& notice) {
    if (m_separate_copy) {
        m_log("not shown, this copy keeps to itself: " + notice.title + ": " + notice.text);
        return NoticeOutcome::KeptToItself;
    }
    const auto now = m_clock();
    if (notice.repeat == NoticeRepeat::Once && m_last_once && m_last_once->title == notice.title &&
        m_last_once->text == notice.text && now - m_last_once->at < k_notice_repeat_gap) {
        m_log("not shown again so soon: " + notice.title + ": " + notice.text);
        return NoticeOutcome::NotAgainSoSoon;
    }
    m_last_kind = notice.kind;
    if (auto shown = m_tray.show_notice(notice.style, notice.title, notice.text); !shown) {
        m_log("updating the tray icon failed: " + shown.error().text);
        return NoticeOutcome::Failed;
    }
    if (notice.repeat == NoticeRepeat::Once) m_last_once = Shown{notice.title, notice.text, now};
    return NoticeOutcome::Shown;
}

std::string memo_length_text(double seconds) {
    const long long whole = std::llround(seconds);
    if (whole < 60) return std::to_string(whole) + " s";
    char rest[8];
    std::snprintf(rest, sizeof rest, "%02lld", whole % 60);
    return std::to_string(whole / 60) + " min " + rest + " s";
}

std::string memo_saved_text(const MemoSavedOutcome& memo) {
    const std::string hint =
        memo.on_clipboard ? "Paste it anywhere with Ctrl+V." : "Find it under Voice memos in the tray menu.";
    return path_to_utf8(memo.path.filename()) + " (" + memo_length_text(memo.seconds) + "). " + hint;
}

NoticeRequest session_error_notice(const SessionError& error, bool ended_current,
                                   SettingsPage provider_page) {
    NoticeRequest notice;
    notice.repeat = NoticeRepeat::Once;
    notice.style = NoticeStyle::Warning;
    notice.title = ended_current ? "Orlato stopped listening" : "Orlato could not finish";
    notice.text = error.message;
    notice.kind = notice_kind(setup_error_page(error, provider_page));
    return notice;
}

SettingsPage setup_error_page(const SessionError& error, SettingsPage provider_page) {
    if (error.message.find("Advanced") != std::string::npos) return SettingsPage::Advanced;
    return provider_page;
}

NoticeRequest unreadable_provider_notice(const SettingsProblem& problem) {
    NoticeRequest request;
    request.kind = notice_kind(SettingsPage::Models);
    request.style = NoticeStyle::Warning;
    request.title = std::string(k_unreadable_provider_title);
    // The value itself stays in the log: it may be long, and the line number
    // is what leads the user to it.
    request.text =
        "Line " + std::to_string(problem.line) + " of " + std::string(k_settings_file_name) +
        " names a speech provider that Orlato does not know, so it dictates on this PC and no audio "
        "leaves it. Write " +
        provider_words_list() + " there, or choose a model under Settings, Models.";
    return request;
}

NoticeRequest outcome_notice(const Notice& notice) {
    NoticeRequest request;
    request.repeat = NoticeRepeat::Once;
    request.style = NoticeStyle::Warning;
    request.kind = notice.title == k_no_sound_title ? notice_kind(SettingsPage::Settings)
                                                    : notice_kind(SettingsPage::Cleanup);
    request.title = notice.title;
    request.text = notice.message;
    return request;
}

}  // namespace orlato
