/*
 * Checks the one-line JSON messages that carry the program's state and short orders to its window.
 * Sample states are written to text and read back, and must come out equal, so the round trip
 * leans on the equality operators, which have a test of their own. Key order and exact spellings
 * are compared separately, because a writer and a reader that changed together would still agree
 * with each other. The last test edits a valid state line through JSON and expects a precise
 * reason for each refusal.
 */
#include "core/window/host_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/window/link_json.h"
#include "support/window_samples.h"

namespace orlato::window {
namespace {

using Keys = std::vector<std::string>;

// This works only on ordered_json, which keeps keys as they were written; the library's plain json
// type sorts them, and the order tests would then prove nothing.
Keys keys_of(const nlohmann::ordered_json& object) {
    Keys keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Parses the real message and drops its outer "state" key, so the tests look at what was written
// to the line and not at the structure in memory.
nlohmann::ordered_json state_of(const WindowState& state) {
    return nlohmann::ordered_json::parse(state_message_text(state))["state"];
}

TEST(HostMessageWire, StatesWithEveryAlternativeComeBackEqual) {
    for (const WindowState& state : test::states_with_every_alternative()) {
        const std::string line = state_message_text(state);
        // A message is a single line, so a line break inside a text has to be escaped. A raw one
        // would split the message in two for a reader that goes line by line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const Result<HostMessage> back = read_host_message(line);
        ASSERT_TRUE(back.has_value()) << back.error().text << "\n" << line;
        EXPECT_EQ(*back, HostMessage{StateMessage{state}}) << line;
    }
    const WindowState full = test::full_window_state();
    // The same state also goes through the general writer, whose text the reader must accept just
    // as it does that of state_message_text.
    EXPECT_EQ(read_host_message(host_message_text(StateMessage{full})), HostMessage{StateMessage{full}});
}

TEST(HostMessageWire, WritesTheStateKeysInTheirOrder) {
    // The parsed state is const, so indexing adds nothing for a missing key or entry and such a
    // lookup is undefined. The sample must therefore hold at least one dictionary word, snippet,
    // action, microphone, model, rewrite model and found file.
    const nlohmann::ordered_json state = state_of(test::full_window_state(1, 1, 1));
    // Comparing whole lists catches a key that is missing, added or moved. A new field in the
    // state has to be entered here at its place.
    EXPECT_EQ(keys_of(state), (Keys{"version", "status", "settings", "microphones", "system_languages", "models",
                                    "finder", "google", "api", "gemini_key_stored", "default_memo_dir", "update",
                                    "pro", "rewrite", "notice", "hub_installed"}));
    EXPECT_EQ(keys_of(state["status"]), (Keys{"listening", "model", "runs_on"}));
    EXPECT_EQ(keys_of(state["settings"]),
              (Keys{"hotkey", "hotkey_enter", "hotkey_search", "hotkey_memo", "hotkey_command", "cleanup",
                    "cleanup_enter", "microphone", "languages", "autostart", "ready_sound", "stop_sound",
                    "live_typing", "keep_window", "stop_after_minutes", "check_updates", "graphics_card",
                    "api_enabled", "api_transcript", "memo_dir", "memo_to_clipboard", "search_url",
                    "spoken_formatting", "dictionary", "snippets", "actions"}));
    EXPECT_EQ(keys_of(state["settings"]["dictionary"][0]), (Keys{"word", "sounds_like"}));
    EXPECT_EQ(keys_of(state["settings"]["snippets"][0]), (Keys{"trigger", "text"}));
    EXPECT_EQ(keys_of(state["settings"]["actions"][0]),
              (Keys{"name", "hotkey", "program", "arguments", "then", "cleanup", "timeout"}));
    EXPECT_EQ(keys_of(state["microphones"][0]), (Keys{"id", "name"}));
    EXPECT_EQ(keys_of(state["models"]), (Keys{"list", "disk_bytes", "graphics_card", "engine"}));
    // Speech models and rewrite models must be written with the same keys, so both are held
    // against this one list.
    const Keys model_keys = {"id",      "name", "summary", "detail",     "local", "bytes", "custom",
                             "google",  "in_use", "lacks", "knows_none", "fit",   "state"};
    EXPECT_EQ(keys_of(state["models"]["list"][0]), model_keys);
    EXPECT_EQ(keys_of(state["rewrite"]["models"][0]), model_keys);
    EXPECT_EQ(keys_of(state["finder"]), (Keys{"busy", "files", "error", "added"}));
    EXPECT_EQ(keys_of(state["finder"]["files"][0]), (Keys{"path", "bytes", "detail", "usable"}));
    EXPECT_EQ(keys_of(state["google"]), (Keys{"step", "service", "check", "project_id", "location", "account",
                                              "sign_in_found", "speech_ready", "model", "key_length", "replacing"}));
    EXPECT_EQ(keys_of(state["api"]), (Keys{"pipe", "clients"}));
    EXPECT_EQ(keys_of(state["update"]), (Keys{"check", "release", "download"}));
    EXPECT_EQ(keys_of(state["update"]["release"]), (Keys{"version", "notes", "bytes"}));
    EXPECT_EQ(keys_of(state["pro"]), (Keys{"who", "code", "code_minutes", "in_browser", "email", "known",
                                           "checked_minutes", "doing", "problem"}));
    EXPECT_EQ(keys_of(state["rewrite"]), (Keys{"with_pro", "models", "standing"}));
    EXPECT_EQ(keys_of(state["notice"]), (Keys{"kind", "text", "page"}));
}

TEST(HostMessageWire, WritesVariantsAndAbsentValuesAsTheWindowReadsThem) {
    // The states are picked by position below, so reordering the samples breaks these expectations
    // even if the writer is unchanged.
    std::vector<WindowState> states = test::states_with_every_alternative();
    const auto status = [&](std::size_t k) { return link_json_text(state_of(states[k])["status"]); };
    EXPECT_EQ(status(0), R"({"listening":true,"model":"say \"hi\" \\ then\ttab\nnew\u0001)"
                         "\x7f caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA4\",\"runs_on\":\"nowhere\"}");
    // An absent value is written as null and its key stays. A choice without data is a bare word
    // such as "nowhere"; one with data becomes an object whose single key names it.
    EXPECT_EQ(status(3), R"({"listening":true,"model":null,"runs_on":{"graphics-card":"Radeon \"RX\" 6600"}})");
    const nlohmann::ordered_json odd = state_of(states[3]);
    EXPECT_EQ(link_json_text(odd["models"]["list"][0]["fit"]), R"("heavy")");
    EXPECT_EQ(link_json_text(odd["update"]),
              R"({"check":"available","release":null,"download":{"failed":{"reason":"Cancelled."}}})");
    EXPECT_EQ(link_json_text(odd["rewrite"]["standing"]), R"({"ready":{"card":false,"fell_back":true}})");
    // The awkward text goes through the same writer on the expected side, so its escapes are not
    // spelled out again; the status line above already pins them.
    EXPECT_EQ(link_json_text(odd["notice"]), R"({"kind":"error","text":)" +
                                                 link_json_text(test::k_awkward_text) +
                                                 R"(,"page":"welcome-local"})");
    const nlohmann::ordered_json even = state_of(states[2]);
    // 18446744073709551615 is the largest 64-bit value and must not be rounded through a
    // floating-point number. It is also written unchanged next to a total of 0, so the writer does
    // not limit progress to its total.
    EXPECT_EQ(link_json_text(even["models"]["engine"]), R"({"fetching":{"done":18446744073709551615,"total":0}})");
    EXPECT_EQ(link_json_text(even["rewrite"]["standing"]), R"({"loading":{"card":false,"read":40}})");
    EXPECT_EQ(link_json_text(even["google"]["check"]), R"([1,2,"Speech is ready in eu."])");
    // Zero minutes is a real value and must not turn into null, which stands for an absent one.
    EXPECT_EQ(link_json_text(even["pro"]["checked_minutes"]), "0");
    EXPECT_EQ(link_json_text(even["settings"]["actions"][0]["then"]), "0");
}

TEST(HostMessageWire, WritesAndReadsTheShortMessages) {
    struct Case {
        HostMessage message;
        std::string_view line;
    };
    // The wire name of a page is not always its name in the code: Settings travels as "general".
    // Messages without data are bare JSON words, quotes included.
    const Case cases[] = {
        {FrontMessage{}, R"("front")"},
        {CloseMessage{}, R"("close")"},
        {ShowMessage{WindowPage::Settings}, R"({"show":"general"})"},
        {ShowMessage{WindowPage::AddModel}, R"({"show":"add-model"})"},
        {ShowMessage{WindowPage::WelcomeLocal}, R"({"show":"welcome-local"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_message_text(c.message), c.line);
        EXPECT_EQ(read_host_message(c.line), c.message) << c.line;
    }
    // The update window's only page is named as the About page's.
    EXPECT_EQ(host_message_text(ShowMessage{WindowPage::Update}), R"({"show":"about"})");
}

// The round trip proves little if equality skips a field, since a value lost on the way would go
// unnoticed. The changes sit deep down: in a variant inside a list, in a list's last entry and in
// the rewrite standing.
TEST(HostMessageWire, StatesDifferingInOneFieldAreUnequal) {
    const WindowState full = test::full_window_state();
    WindowState changed = full;
    EXPECT_EQ(changed, full);
    // std::get throws if the first model of the sample is not in a state that holds a Progress, so
    // the sample has to keep one there.
    std::get<Progress>(changed.models.list[0].state).done += 1;
    EXPECT_NE(changed, full);
    // Going back to the full state keeps each change alone; otherwise the first difference would
    // hide a field that the comparison misses.
    changed = full;
    changed.settings.dictionary.back().sounds_like += " ";
    EXPECT_NE(changed, full);
    changed = full;
    changed.rewrite.standing = StandingReady{true, true};
    EXPECT_NE(changed, full);
}

// A state line with one part of its JSON replaced.
std::string state_with(const std::function<void(nlohmann::ordered_json&)>& edit) {
    // The edit works on a reference into the message, so its changes reach the returned line, and
    // dump() without an indent keeps that on one line. Since the start is valid, the edited part
    // is the only cause of a refusal. The sample needs an action and at least two models for the
    // edits below.
    nlohmann::ordered_json message = nlohmann::ordered_json::parse(state_message_text(test::full_window_state(2, 1, 1)));
    edit(message["state"]);
    return message.dump();
}

TEST(HostMessageWire, RefusesLinesThatAreNotMessagesWithAPlainReason) {
    using J = nlohmann::ordered_json;
    struct Case {
        std::string line;
        std::string_view reason;
    };
    // A reason names the innermost key first and then what surrounds it, so a fault can be found
    // in a large state. Missing and unknown keys are both refused, also inside a variant:
    // "installing" without a total fails, and so does "failed" with an extra code. Limits are
    // tested just outside, as 4 for cleanup's 0 to 3. J::array is spelled out because the library
    // may turn a braced list into an object. The last row opens 1,048,576 arrays and must end in a
    // plain refusal, not an exhausted stack.
    const Case cases[] = {
        {"front", "not JSON: syntax error while parsing value - invalid literal"},
        {R"({"state":{"version":"0.6)", "not JSON: syntax error while parsing value - invalid string: missing "
                                        "closing quote"},
        {R"("hide")", "unknown host message \"hide\""},
        {R"({"raise":1})", "unknown host message \"raise\""},
        {R"({"show":"update"})", "\"show\" names no page: \"update\""},
        {R"({"show":"settings"})", "\"show\" names no page: \"settings\""},
        {R"({"show":3})", "\"show\" needs the name of a page"},
        {R"({"show":"general","state":null})", "a host message is a word or an object with one key"},
        {R"({"state":[]})", "reading the state failed: the state is an array, not an object"},
        {state_with([](J& s) { s.erase("hub_installed"); }), "reading the state failed: \"hub_installed\" is missing"},
        {state_with([](J& s) { s["theme"] = "dark"; }),
         "reading the state failed: \"theme\" is not a key this program knows"},
        {state_with([](J& s) { s["status"]["listening"] = 1; }),
         "reading the state failed: \"listening\" in \"status\" is a number, not a boolean"},
        {state_with([](J& s) { s["status"]["runs_on"] = "moon"; }),
         "reading the state failed: \"runs_on\" in \"status\" is not one of the places a model runs"},
        {state_with([](J& s) { s["settings"]["cleanup"] = 4; }),
         "reading the state failed: \"cleanup\" in \"settings\" is not a whole number from 0 to 3"},
        {state_with([](J& s) { s["settings"]["actions"][0]["then"] = -1; }),
         "reading the state failed: \"then\" in an action in \"actions\" in \"settings\" is not a whole number "
         "from 0 to 2"},
        {state_with([](J& s) { s["models"]["list"][1]["state"] = J{{"installing", {{"done", 1}}}}; }),
         "reading the state failed: \"total\" in \"state\" in a model in \"list\" in \"models\" is missing"},
        {state_with([](J& s) { s["models"]["list"][0]["fit"] = "fast"; }),
         "reading the state failed: \"fit\" in a model in \"list\" in \"models\" is not null, \"well\", \"slow\" "
         "or \"heavy\""},
        {state_with([](J& s) { s["models"]["engine"] = J{{"failed", {{"reason", "x"}, {"code", 1}}}}; }),
         "reading the state failed: \"code\" in \"engine\" in \"models\" is not a key this program knows"},
        {state_with([](J& s) { s["google"]["check"] = J::array({1, 2}); }),
         "reading the state failed: \"check\" in \"google\" is not an array of two whole numbers and a text"},
        {state_with([](J& s) { s["api"]["clients"] = J::array({"a", 2}); }),
         "reading the state failed: \"clients\" in \"api\" holds a number, not only texts"},
        {state_with([](J& s) { s["update"]["check"] = J{{"failed", "x"}}; }),
         "reading the state failed: \"check\" in \"update\" is a text, not an object"},
        {state_with([](J& s) { s["rewrite"]["standing"] = J{{"loading", {{"card", true}, {"read", 1.5}}}}; }),
         "reading the state failed: \"read\" in \"standing\" in \"rewrite\" is not null or a whole number from 0 "
         "to 4294967295"},
        {state_with([](J& s) { s["notice"] = J{{"kind", "warning"}, {"text", ""}, {"page", "general"}}; }),
         "reading the state failed: \"kind\" in \"notice\" is not \"info\", \"success\" or \"error\""},
        {std::string(1 << 20, '['), "nested too deeply"},
    };
    for (const Case& c : cases) {
        const Result<HostMessage> message = read_host_message(c.line);
        // The failure text is cut to 200 characters, or the deeply nested row would print a
        // megabyte of brackets.
        ASSERT_FALSE(message.has_value()) << c.line.substr(0, 200);
        EXPECT_EQ(message.error().text, c.reason) << c.line.substr(0, 200);
    }
}

}  // namespace
}  // namespace orlato::window
