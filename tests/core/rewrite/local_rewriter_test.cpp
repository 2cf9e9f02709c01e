// Which rewrite engine the settings choose and when rewriting is in use.

#include "core/rewrite/local_rewriter.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

TEST(UsesOrlatoPro, ForAnEmptyModelOrOrlatoProInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},          {"orlato-pro", true},     {"Orlato-PRO", true}, {"orlato-pro ", false},
        {"qwen3-4b", false}, {"no-such-model", false},
    };
    for (const auto& [model, pro] : cases) {
        Settings settings;
        settings.text_model = model;
        EXPECT_EQ(uses_orlato_pro(settings), pro) << model;
    }
}

Action action(std::optional<Hotkey> hotkey, Cleanup cleanup) {
    Action a;
    a.name = "a";
    a.hotkey = hotkey;
    a.cleanup = cleanup;
    return a;
}

TEST(RewritingInUse, WhenAnyDictationTheSettingsAllowRewrites) {
    const Hotkey key{k_key_f1};
    struct Case {
        const char* what;
        std::function<void(Settings&)> change;
        bool in_use;
    };
    const Case cases[] = {
        {"all plain", [](Settings&) {}, false},
        {"a cleanup", [](Settings& s) { s.cleanup = Cleanup::Clean; }, true},
        {"the Enter hotkey's cleanup", [](Settings& s) { s.cleanup_enter = Cleanup::Email; }, true},
        {"an Enter cleanup without its hotkey",
         [](Settings& s) {
             s.cleanup_enter = Cleanup::Email;
             s.hotkey_enter.reset();
         },
         false},
        {"the command hotkey", [&](Settings& s) { s.hotkey_command = key; }, true},
        {"an action with a hotkey and a cleanup",
         [&](Settings& s) { s.actions = {action(key, Cleanup::Prompt)}; }, true},
        {"an action without a hotkey",
         [](Settings& s) { s.actions = {action(std::nullopt, Cleanup::Prompt)}; }, false},
        {"an action without a cleanup", [&](Settings& s) { s.actions = {action(key, Cleanup::Plain)}; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        settings.cleanup = Cleanup::Plain;
        settings.cleanup_enter = Cleanup::Plain;
        settings.hotkey_command.reset();
        settings.actions.clear();
        c.change(settings);
        EXPECT_EQ(rewriting_in_use(settings), c.in_use);
    }
}

TEST(BuildRewriteEngine, OrlatoProIsNotInThisBuild) {
    Settings settings;
    settings.text_model = "ORLATO-pro";
    const std::shared_ptr<RewriteEngine> engine = build_rewrite_engine(settings);
    const std::atomic<bool> cancel{false};
    const Status status =
        engine->rewrite({RewriteKind::Clean, "hi", "", {}}, cancel, [](std::string_view) {});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), (Error{ErrorKind::Other, "not available in this build yet"}));
}

}  // namespace
}  // namespace orlato
