#include <gtest/gtest.h>

#include "core/hotkey.h"
#include "core/host/hotkey_roles.h"

namespace orlato {
namespace {

constexpr std::uint16_t k_f3 = 0x72;
constexpr std::uint16_t k_key_d = 'D';

Action action(std::string name, std::optional<Hotkey> hotkey) {
    Action made;
    made.name = std::move(name);
    made.hotkey = hotkey;
    return made;
}

Settings with_actions() {
    Settings settings;
    settings.hotkey_search = Hotkey{k_f3};
    settings.actions.push_back(action("Translate", Hotkey{k_key_d, true, true}));
    settings.actions.push_back(action("Mail", std::nullopt));
    return settings;
}

TEST(HotkeyEntries, FollowTheRoleTableThenTheActions) {
    const std::vector<HotkeyEntry> entries = hotkey_entries(with_actions());
    std::vector<int> ids;
    for (const HotkeyEntry& entry : entries) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 4, 3, 7, 20, 21}));
    EXPECT_EQ(entries[0], (HotkeyEntry{1, DictationMode::Type, 0, Hotkey{k_key_f1}}));
    EXPECT_EQ(entries[2], (HotkeyEntry{4, DictationMode::Search, 0, Hotkey{k_f3}}));
    EXPECT_EQ(entries[3], (HotkeyEntry{3, DictationMode::Memo, 0, std::nullopt}));
    EXPECT_EQ(entries[5], (HotkeyEntry{20, DictationMode::Action, 0, Hotkey{k_key_d, true, true}}));
    EXPECT_EQ(entries[6].action_index, 1);
    EXPECT_FALSE(find_hotkey_entry(with_actions(), 22));
}

TEST(ValidateAndSetHotkey, AnswersEveryCheckWithItsMessage) {
    struct Case {
        HotkeyRole role;
        int action;
        const char* text;
        const char* error;  // empty: accepted
        std::optional<HotkeyChange> change;
    };
    const Case cases[] = {
        {HotkeyRole::Memo, 0, "  Ctrl+Shift  ", "Ctrl+Shift is not a key Orlato knows.", {}},
        {HotkeyRole::Memo, 0, "F25", "F25 is not a key Orlato knows.", {}},
        {HotkeyRole::Memo, 0, "Space", "Space on its own is needed for typing. Add Ctrl, Alt or Shift to it.", {}},
        {HotkeyRole::Memo, 0, "Esc", "Esc on its own is needed for typing. Add Ctrl, Alt or Shift to it.", {}},
        {HotkeyRole::Memo, 0, "Shift+Space", "", HotkeyChange::Changed},
        {HotkeyRole::Dictating, 0, " ", "The key for dictating cannot be empty.", {}},
        {HotkeyRole::DictatingEnter, 0, "", "", HotkeyChange::Changed},
        {HotkeyRole::Dictating, 0, "F1", "", HotkeyChange::Unchanged},
        {HotkeyRole::Memo, 0, "F1", "F1 is the key for dictating already. Pick another key.", {}},
        {HotkeyRole::Command, 0, "F3", "F3 is the key for dictating a web search already. Pick another key.", {}},
        {HotkeyRole::Memo, 0, "Ctrl+Alt+D", "Ctrl+Alt+D is the key for the action Translate already. Pick another key.",
         {}},
        {HotkeyRole::Action, 1, "F2", "F2 is the key for dictating and pressing Enter already. Pick another key.", {}},
        {HotkeyRole::Action, 0, "Ctrl+Alt+D", "", HotkeyChange::Unchanged},
        {HotkeyRole::Action, 1, "Ctrl+Alt+M", "", HotkeyChange::Changed},
        {HotkeyRole::Action, 5, "Ctrl+Alt+M", "", HotkeyChange::Unchanged},
    };
    for (const Case& c : cases) {
        Settings settings = with_actions();
        const Settings before = settings;
        auto result = validate_and_set_hotkey(settings, c.role, c.action, c.text);
        if (*c.error != '\0') {
            ASSERT_FALSE(result) << c.text;
            EXPECT_EQ(result.error().text, c.error);
            EXPECT_EQ(settings, before) << c.text << ": nothing is stored";
            continue;
        }
        ASSERT_TRUE(result) << c.text << ": " << result.error().text;
        EXPECT_EQ(*result, c.change) << c.text;
        EXPECT_EQ(settings != before, *c.change == HotkeyChange::Changed) << c.text;
    }
}

TEST(ValidateAndSetHotkey, StoresTheValueInTheRolesSetting) {
    Settings settings = with_actions();
    ASSERT_TRUE(validate_and_set_hotkey(settings, HotkeyRole::Memo, 0, "ctrl+numpad7"));
    EXPECT_EQ(settings.hotkey_memo, (Hotkey{103, true}));
    ASSERT_TRUE(validate_and_set_hotkey(settings, HotkeyRole::Search, 0, ""));
    EXPECT_EQ(settings.hotkey_search, std::nullopt);
    ASSERT_TRUE(validate_and_set_hotkey(settings, HotkeyRole::Action, 1, "Alt+M"));
    EXPECT_EQ(settings.actions[1].hotkey, (Hotkey{'M', false, true}));
}

TEST(HotkeyRoleName, NamesActionsAndOnesBeyondTheList) {
    const Settings settings = with_actions();
    EXPECT_EQ(hotkey_role_name(settings, HotkeyRole::Command, 0), "editing the selected text");
    EXPECT_EQ(hotkey_role_name(settings, HotkeyRole::Action, 1), "the action Mail");
    EXPECT_EQ(hotkey_role_name(settings, HotkeyRole::Action, 7), "an action");
}

TEST(HotkeyUnavailable, NamesEveryRefusedKey) {
    const std::vector<Hotkey> refused = {Hotkey{k_key_f2}, Hotkey{k_key_d, true, true}};
    EXPECT_EQ(hotkey_unavailable_text(refused),
              "F2 and Ctrl+Alt+D is used by another program. Click here to pick another key.");
    EXPECT_EQ(hotkey_refused_log_line(refused), "could not register hotkey F2 and Ctrl+Alt+D");
}

}  // namespace
}  // namespace orlato
