#pragma once
// The notices the host shows through the tray: what a click on each kind
// does, the rule that keeps the same warning from repeating within a
// minute, the rule that a separate copy (a second copy for trying things
// out) shows none, and the texts of the notices built from a dictation's
// results.
//
// Host thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/dictation/dictation_types.h"
#include "core/host/start_gate.h"
#include "core/settings/settings_pages.h"
#include "core/settings/settings.h"
#include "platform/tray.h"

namespace orlato {

// What a click on a notice does.
enum class NoticeKind : std::uint8_t {
    DoesNothing,
    OpensPage,
    // The update window, which is not part of this build.
    OpensUpdate,
    OpensMemoFolder,
};

struct NoticeClick {
    NoticeKind kind = NoticeKind::DoesNothing;
    // The page a click opens; only for OpensPage.
    SettingsPage page = SettingsPage::Settings;
    bool operator==(const NoticeClick&) const = default;
};

inline constexpr NoticeClick k_notice_does_nothing{NoticeKind::DoesNothing};
inline constexpr NoticeClick k_notice_update{NoticeKind::OpensUpdate};
inline constexpr NoticeClick k_notice_memo_folder{NoticeKind::OpensMemoFolder};
inline constexpr NoticeClick notice_kind(SettingsPage page) {
    return {NoticeKind::OpensPage, page};
}

// Warnings marked `once` are not repeated with the same title and text
// within this time.
inline constexpr std::chrono::seconds k_notice_repeat_gap{60};

enum class NoticeRepeat : std::uint8_t { Always, Once };

struct NoticeRequest {
    NoticeClick kind = k_notice_does_nothing;
    NoticeRepeat repeat = NoticeRepeat::Always;
    NoticeStyle style = NoticeStyle::Warning;
    std::string title;
    std::string text;
};

enum class NoticeOutcome : std::uint8_t {
    Shown,
    // The same once-only notice was shown less than a minute ago.
    NotAgainSoSoon,
    // A separate copy shows no notices.
    KeptToItself,
    // The tray would not show it.
    Failed,
};

class NoticeBoard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using LogSink = std::function<void(std::string_view)>;
    NoticeBoard(Tray& tray, bool separate_copy, Clock clock, LogSink log);

    NoticeOutcome show(const NoticeRequest& notice);
    // The kind of the last notice shown (what its click does).
    NoticeClick last_kind() const { return m_last_kind; }

private:
    struct Shown {
        std::string title;
        std::string text;
        std::chrono::steady_clock::time_point at;
    };

    Tray& m_tray;
    bool m_separate_copy;
    Clock m_clock;
    LogSink m_log;
    NoticeClick m_last_kind = k_notice_does_nothing;
    std::optional<Shown> m_last_once;
};

// "Voice memo saved": the file name, the length and the hint.
inline constexpr std::string_view k_memo_saved_title = "Voice memo saved";
std::string memo_saved_text(const MemoSavedOutcome& memo);
// "12 s", "1 min 05 s".
std::string memo_length_text(double seconds);

// The notice of a dictation's error that is not a setup error. `ended_current`:
// it ended the dictation the host is still listening to. `provider_page`: where
// the provider that reported it is set up (its row's setup_page).
NoticeRequest session_error_notice(const SessionError& error, bool ended_current, SettingsPage provider_page);
// The page where a setup error is fixed: advanced when the message sends the
// user there, otherwise the provider's page (models, or pro for Orlato Pro).
SettingsPage setup_error_page(const SessionError& error, SettingsPage provider_page);
// The notice of a Notice outcome.
NoticeRequest outcome_notice(const Notice& notice);

// The notice of a settings.ini whose provider could not be read, so that the
// local engine dictates instead.
inline constexpr std::string_view k_unreadable_provider_title = "Speech provider not recognized";
NoticeRequest unreadable_provider_notice(const SettingsProblem& problem);

}  // namespace orlato
