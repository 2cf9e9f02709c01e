#include <gtest/gtest.h>

#include "core/host/notices.h"
#include "fakes/fake_host_platform.h"

namespace orlato {
namespace {

using std::chrono::seconds;

struct Board {
    explicit Board(bool separate_copy = false)
        : board(tray, separate_copy, [this] { return now; }, [this](std::string_view line) { log.emplace_back(line); }) {}
    FakeTray tray;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> log;
    NoticeBoard board;
};

NoticeRequest warning(NoticeRepeat repeat, std::string text = "Choose a speech model to start dictating.") {
    return {notice_kind(SettingsPage::Models), repeat, NoticeStyle::Warning, "Orlato cannot dictate yet",
            std::move(text)};
}

TEST(NoticeBoard, AOnceNoticeWaitsAMinuteBeforeItShowsAgain) {
    struct Step {
        int at_seconds;
        NoticeRequest notice;
        NoticeOutcome outcome;
    };
    const Step steps[] = {
        {0, warning(NoticeRepeat::Once), NoticeOutcome::Shown},
        {30, warning(NoticeRepeat::Once), NoticeOutcome::NotAgainSoSoon},
        {31, warning(NoticeRepeat::Once, "another text"), NoticeOutcome::Shown},
        {40, warning(NoticeRepeat::Once, "another text"), NoticeOutcome::NotAgainSoSoon},
        {45, warning(NoticeRepeat::Always, "another text"), NoticeOutcome::Shown},
        {91, warning(NoticeRepeat::Once, "another text"), NoticeOutcome::Shown},
    };
    Board b;
    for (const Step& step : steps) {
        b.now = std::chrono::steady_clock::time_point{} + seconds(step.at_seconds);
        EXPECT_EQ(b.board.show(step.notice), step.outcome) << "at " << step.at_seconds << " s";
    }
    EXPECT_EQ(b.tray.notices.size(), 4u);
    EXPECT_EQ(b.log, (std::vector<std::string>{
                         "not shown again so soon: Orlato cannot dictate yet: Choose a speech model to start dictating.",
                         "not shown again so soon: Orlato cannot dictate yet: another text"}));
}

TEST(NoticeBoard, ASeparateCopyOnlyLogsItsNotices) {
    Board b(true);
    EXPECT_EQ(b.board.show(warning(NoticeRepeat::Always)), NoticeOutcome::KeptToItself);
    EXPECT_TRUE(b.tray.notices.empty());
    EXPECT_EQ(b.log, (std::vector<std::string>{"not shown, this copy keeps to itself: Orlato cannot dictate yet: "
                                               "Choose a speech model to start dictating."}));
}

TEST(NoticeBoard, RemembersTheKindOfTheLastNoticeShown) {
    Board b;
    b.board.show({k_notice_memo_folder, NoticeRepeat::Always, NoticeStyle::Information, "Voice memo saved", "x"});
    EXPECT_EQ(b.board.last_kind(), k_notice_memo_folder);
    b.board.show(warning(NoticeRepeat::Once));
    b.board.show({k_notice_memo_folder, NoticeRepeat::Once, NoticeStyle::Warning, "Orlato cannot dictate yet",
                  "Choose a speech model to start dictating."});
    EXPECT_EQ(b.board.last_kind(), notice_kind(SettingsPage::Models)) << "a suppressed notice keeps the kind";
}

TEST(NoticeTexts, VoiceMemoSavedGivesTheLengthAndTheHint) {
    struct Case {
        double seconds;
        bool clipboard;
        const char* text;
    };
    const Case cases[] = {
        {4.4, true, "Memo 2026-12-14 06.40.mp3 (4 s). Paste it anywhere with Ctrl+V."},
        {59.6, false, "Memo 2026-12-14 06.40.mp3 (1 min 00 s). Find it under Voice memos in the tray menu."},
        {125, false, "Memo 2026-12-14 06.40.mp3 (2 min 05 s). Find it under Voice memos in the tray menu."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memo_saved_text({"/home/u/Documents/Orlato memos/Memo 2026-12-14 06.40.mp3", c.seconds, c.clipboard, std::nullopt}),
                  c.text);
}

TEST(NoticeTexts, SessionErrorsOpenThePageTheirCauseNames) {
    SessionError advanced;
    advanced.message = "transcription failed: see Advanced";
    SessionError plain;
    plain.message = "transcription failed: the server went away";
    EXPECT_EQ(session_error_notice(advanced, false, SettingsPage::Pro).kind,
              notice_kind(SettingsPage::Advanced));
    EXPECT_EQ(session_error_notice(plain, false, SettingsPage::Pro).kind, notice_kind(SettingsPage::Pro));
    const NoticeRequest notice = session_error_notice(plain, true, SettingsPage::Models);
    EXPECT_EQ(notice.kind, notice_kind(SettingsPage::Models));
    EXPECT_EQ(notice.title, "Orlato stopped listening");
    EXPECT_EQ(notice.text, "transcription failed: the server went away");
    EXPECT_EQ(notice.repeat, NoticeRepeat::Once);
    EXPECT_EQ(session_error_notice(plain, false, SettingsPage::Models).title, "Orlato could not finish");
    EXPECT_EQ(outcome_notice(Notice{std::string(k_no_sound_title), "m", true}).kind, notice_kind(SettingsPage::Settings));
    EXPECT_EQ(outcome_notice(Notice{"Cleanup stopped partway", "m", true}).kind, notice_kind(SettingsPage::Cleanup));
}

}  // namespace
}  // namespace orlato
