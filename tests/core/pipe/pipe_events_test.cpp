#include "core/pipe/pipe_events.h"

#include <gtest/gtest.h>

#include "core/command_line.h"

namespace orlato {
namespace {

TEST(PipeErrorCodes, AreNamedAsOnTheWire) {
    const std::pair<PipeErrorCode, std::string_view> cases[] = {
        {PipeErrorCode::InvalidJson, "invalid_json"},
        {PipeErrorCode::InvalidRequest, "invalid_request"},
        {PipeErrorCode::UnknownCommand, "unknown_command"},
        {PipeErrorCode::UnknownMode, "unknown_mode"},
        {PipeErrorCode::LineTooLong, "line_too_long"},
        {PipeErrorCode::UnsupportedProtocol, "unsupported_protocol"},
        {PipeErrorCode::TooManyClients, "too_many_clients"},
        {PipeErrorCode::SettingsOpen, "settings_open"},
        {PipeErrorCode::Busy, "busy"},
        {PipeErrorCode::NoModel, "no_model"},
        {PipeErrorCode::SessionFailed, "session_failed"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(pipe_error_code_name(code), name);
}

struct EventCase {
    const char* what;
    PipeEvent event;
    std::string line;
};

class PipeEventLines : public testing::TestWithParam<EventCase> {};

TEST_P(PipeEventLines, AreCompactWithKeysInAscendingOrder) {
    EXPECT_EQ(pipe_event_line(GetParam().event), GetParam().line + "\n") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Events, PipeEventLines,
    testing::Values(
        EventCase{"idle", PipeStateEvent{.listening = false, .mode = DictationMode::Memo, .id = "x"},
                  R"({"event":"state","state":"idle"})"},
        EventCase{"listening",
                  PipeStateEvent{.listening = true, .mode = DictationMode::TypeEnter, .id = "s1"},
                  R"({"event":"state","id":"s1","mode":"type-enter","state":"listening"})"},
        EventCase{"listening for an action",
                  PipeStateEvent{.listening = true, .mode = DictationMode::Action, .id = std::nullopt},
                  R"({"event":"state","mode":"action","state":"listening"})"},
        EventCase{"dictation cancelled", PipeDictationEvent{.text = "", .id = "c"},
                  R"({"event":"dictation","id":"c","text":""})"},
        EventCase{"non-ASCII stays UTF-8",
                  PipeDictationEvent{.text = "caf\xc3\xa9 \xe2\x82\xac \"q\"\n", .id = std::nullopt},
                  "{\"event\":\"dictation\",\"text\":\"caf\xc3\xa9 \xe2\x82\xac \\\"q\\\"\\n\"}"},
        EventCase{"invalid UTF-8 replaced",
                  PipeDictationEvent{.text = "a\xff"
                                             "b",
                                     .id = std::nullopt},
                  "{\"event\":\"dictation\",\"text\":\"a\xef\xbf\xbd"
                  "b\"}"},
        EventCase{"control characters escaped",
                  PipeDictationEvent{.text = std::string("a\0b\x1f", 4), .id = std::nullopt},
                  R"({"event":"dictation","text":"a\u0000b\u001f"})"},
        EventCase{"transcript",
                  PipeTranscriptEvent{.text = "hi",
                                      .mode = DictationMode::Capture,
                                      .session = 42,
                                      .final = true,
                                      .id = std::nullopt},
                  R"({"event":"transcript","final":true,"mode":"capture","session":42,"text":"hi"})"},
        EventCase{"memo rounded", PipeMemoEvent{.path = "/m/a.mp3", .seconds = 12.345, .id = "m"},
                  R"({"event":"memo","id":"m","path":"/m/a.mp3","seconds":12.3})"},
        EventCase{"memo rounded up", PipeMemoEvent{.path = "b.mp3", .seconds = 2.96, .id = std::nullopt},
                  R"({"event":"memo","path":"b.mp3","seconds":3.0})"},
        EventCase{
            "error",
            PipeErrorEvent{.code = PipeErrorCode::Busy, .message = "Orlato is listening already", .id = "b"},
            R"({"code":"busy","event":"error","id":"b","message":"Orlato is listening already"})"}));

TEST(PipeHello, SaysWhatThisHostCanDo) {
    const std::string head = std::string(R"({"app":"orlato","commands":["hello","start","stop","toggle"],)") +
                             R"("event":"hello","max_line":65536,)";
    const std::string modes = R"("modes":["type","type-enter","capture","search","memo","command"],)";
    const std::string version = std::string(R"("version":")") + std::string(k_program_version) + "\"}\n";
    EXPECT_EQ(pipe_hello_line({}), head + modes + R"("protocol":1,"state":"idle",)" + version);
    EXPECT_EQ(pipe_hello_line({.listening = true, .mode = DictationMode::Search}),
              head + R"("mode":"search",)" + modes + R"("protocol":1,"state":"listening",)" + version);
}

}  // namespace
}  // namespace orlato
