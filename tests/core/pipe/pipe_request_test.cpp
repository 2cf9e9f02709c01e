/*
 * Feeds single lines of text to read_pipe_line() and checks which alternative of its result comes
 * back: a blank line, a hello, a request or an error event. Two tables drive the parameterized
 * suites, one of lines that must be refused with an exact code, message and id, the other of lines
 * that must become requests. The plain tests below them cover blank input, the nesting limit and
 * the cleaning of client names. No state passes from one case to another, so a row can be added or
 * moved freely.
 */
#include "core/pipe/pipe_request.h"

#include <gtest/gtest.h>

#include <string>

namespace orlato {
namespace {

// Appends whole copies, so a multi-byte character given as text stays intact and times counts
// characters, not bytes. Zero or a negative count gives an empty string.
std::string repeat(std::string_view text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// One refused line and the full error it must produce. A row that leaves out id expects an error
// without an id, so the default is itself checked. The what text names the row when an expectation
// fails.
struct ErrorCase {
    const char* what;
    std::string line;
    PipeErrorCode code;
    std::string message;
    std::optional<std::string> id{};
};

class PipeRequestErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(PipeRequestErrors, GiveTheirCodeMessageAndId) {
    const ErrorCase& c = GetParam();
    const PipeLineResult result = read_pipe_line(c.line);
    const auto* error = std::get_if<PipeErrorEvent>(&result);
    // get_if gives null when the line was read as something other than an error. The assertion
    // ends the test there, before the pointer is dereferenced below.
    ASSERT_NE(error, nullptr) << c.what;
    // Compares the whole event at once, so a right code with a wrong message or a missing id still
    // fails.
    EXPECT_EQ(*error, (PipeErrorEvent{.code = c.code, .message = c.message, .id = c.id})) << c.what;
}

const std::string k_use_commands = "; use hello, start, stop, toggle";
const std::string k_use_modes = "; use type, type-enter, capture, search, memo, command";
// Shared by the rows whose protocol is missing, below 1, a fraction or a string. A whole number
// above 1 is a different error, UnsupportedProtocol, which repeats the number as it was sent.
const std::string k_protocol_range = "\"protocol\" must be a whole number from 1 to 1";

// Several rows sit just past a limit: one object around 128 arrays makes 129 levels, and an id of
// 129 characters is one too many. The row with a raw NUL passes its length, 19, because a string
// built from the bare literal would end at the NUL. A null command counts as missing, while a null
// mode or name is a type error. An id that can be used is repeated in the error; one of the wrong
// type or length is not.
INSTANTIATE_TEST_SUITE_P(
    InTheirOrder, PipeRequestErrors,
    testing::Values(
        ErrorCase{"invalid UTF-8", "{\"command\":\"stop\"}\xff", PipeErrorCode::InvalidJson,
                  "not UTF-8 text"},
        ErrorCase{"a lone surrogate's bytes", "{\"command\":\"\xed\xa0\x80\"}", PipeErrorCode::InvalidJson,
                  "not UTF-8 text"},
        ErrorCase{"an array", "[1,2]", PipeErrorCode::InvalidJson, "not a JSON object: found an array"},
        ErrorCase{"a string", "\"start\"", PipeErrorCode::InvalidJson, "not a JSON object: found a string"},
        ErrorCase{
            "broken JSON", "{\"command\":", PipeErrorCode::InvalidJson,
            "not a JSON object: syntax error while parsing value - unexpected end of input; expected '[', "
            "'{', or a literal"},
        ErrorCase{
            "two objects", "{} {}", PipeErrorCode::InvalidJson,
            "not a JSON object: syntax error while parsing value - unexpected '{'; expected end of input"},
        ErrorCase{
            "a raw NUL in a string", std::string("{\"command\":\"st\0op\"}", 19), PipeErrorCode::InvalidJson,
            "not a JSON object: syntax error while parsing value - invalid string: control character U+0000 "
            "(NUL) must be escaped to \\u0000"},
        ErrorCase{"129 levels", "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}",
                  PipeErrorCode::InvalidJson, "not a JSON object: nested deeper than 128 levels"},
        ErrorCase{"id a number", R"({"id":5,"command":"start"})", PipeErrorCode::InvalidRequest,
                  "\"id\" must be a string"},
        ErrorCase{"id of 129 characters", R"({"command":"start","id":")" + std::string(129, 'x') + "\"}",
                  PipeErrorCode::InvalidRequest, "\"id\" is longer than 128 characters"},
        ErrorCase{"no command", R"({"id":"a"})", PipeErrorCode::InvalidRequest, "missing \"command\"", "a"},
        ErrorCase{"null command", R"({"id":"a","command":null})", PipeErrorCode::InvalidRequest,
                  "missing \"command\"", "a"},
        ErrorCase{"command a list", R"({"id":"a","command":["start"]})", PipeErrorCode::InvalidRequest,
                  "\"command\" must be a string", "a"},
        ErrorCase{"unknown command", R"({"id":"a","command":"begin"})", PipeErrorCode::UnknownCommand,
                  "unknown command \"begin\"" + k_use_commands, "a"},
        ErrorCase{"unknown command escaped", R"({"command":"say \"hi\"\n\u00e9"})",
                  PipeErrorCode::UnknownCommand,
                  "unknown command \"say \\\"hi\\\"\\n\xc3\xa9\"" + k_use_commands},
        ErrorCase{"command in capitals", R"({"command":"START"})", PipeErrorCode::UnknownCommand,
                  "unknown command \"START\"" + k_use_commands},
        ErrorCase{"unknown mode", R"({"command":"start","mode":"action","id":"7"})",
                  PipeErrorCode::UnknownMode, "unknown mode \"action\"" + k_use_modes, "7"},
        ErrorCase{"mode a number", R"({"command":"toggle","mode":2})", PipeErrorCode::InvalidRequest,
                  "\"mode\" must be a string"},
        ErrorCase{"hello without protocol", R"({"command":"hello","id":"h"})", PipeErrorCode::InvalidRequest,
                  k_protocol_range, "h"},
        ErrorCase{"protocol 0", R"({"command":"hello","protocol":0})", PipeErrorCode::InvalidRequest,
                  k_protocol_range},
        ErrorCase{"protocol negative", R"({"command":"hello","protocol":-1})", PipeErrorCode::InvalidRequest,
                  k_protocol_range},
        ErrorCase{"protocol a fraction", R"({"command":"hello","protocol":1.5})",
                  PipeErrorCode::InvalidRequest, k_protocol_range},
        ErrorCase{"protocol a string", R"({"command":"hello","protocol":"1"})", PipeErrorCode::InvalidRequest,
                  k_protocol_range},
        ErrorCase{"protocol 2", R"({"command":"hello","protocol":2})", PipeErrorCode::UnsupportedProtocol,
                  "this Orlato speaks protocol 1, not 2; update Orlato"},
        ErrorCase{"protocol huge", R"({"command":"hello","protocol":18446744073709551615})",
                  PipeErrorCode::UnsupportedProtocol,
                  "this Orlato speaks protocol 1, not 18446744073709551615; update Orlato"},
        ErrorCase{"name null", R"({"command":"hello","protocol":1,"name":null})",
                  PipeErrorCode::InvalidRequest, "\"name\" must be a string"},
        ErrorCase{"mode null", R"({"command":"start","mode":null})", PipeErrorCode::InvalidRequest,
                  "\"mode\" must be a string"},
        ErrorCase{"name a number", R"({"command":"hello","protocol":1,"name":3,"id":"n"})",
                  PipeErrorCode::InvalidRequest, "\"name\" must be a string", "n"}));

// An accepted line and the request it must turn into, compared field by field through the
// request's equality.
struct RequestCase {
    std::string line;
    PipeRequest request;
};

class PipeRequests : public testing::TestWithParam<RequestCase> {};

TEST_P(PipeRequests, BecomeRequestsForTheHost) {
    const PipeLineResult result = read_pipe_line(GetParam().line);
    // Must hold before std::get below, which throws when the result has another alternative. The
    // line is printed because these rows have no name of their own.
    ASSERT_TRUE(std::holds_alternative<PipeRequest>(result)) << GetParam().line;
    EXPECT_EQ(std::get<PipeRequest>(result), GetParam().request);
}

// Start without a mode means Type, and a null id is the same as no id. Stop does not look at its
// mode, so even "nonsense" is accepted and the request keeps its default mode. Spaces and tabs
// around the object are allowed. The last two rows sit exactly on the id limit: 128 characters
// pass whether they take 128 bytes or, as two-byte characters, 256.
INSTANTIATE_TEST_SUITE_P(
    Commands, PipeRequests,
    testing::Values(
        RequestCase{R"({"command":"start"})",
                    {.id = std::nullopt, .command = PipeCommand::Start, .mode = DictationMode::Type}},
        RequestCase{"  {\"command\":\"start\",\"mode\":\"memo\",\"id\":\"m1\"}\t",
                    {.id = "m1", .command = PipeCommand::Start, .mode = DictationMode::Memo}},
        RequestCase{R"({"command":"toggle","mode":"type-enter","id":null})",
                    {.id = std::nullopt, .command = PipeCommand::Toggle, .mode = DictationMode::TypeEnter}},
        RequestCase{R"({"command":"stop","mode":"nonsense"})",
                    {.id = std::nullopt, .command = PipeCommand::Stop}},
        RequestCase{R"({"command":"start","id":")" + std::string(128, 'x') + "\"}",
                    {.id = std::string(128, 'x'), .command = PipeCommand::Start}},
        // 128 characters of two bytes each.
        RequestCase{"{\"command\":\"start\",\"id\":\"" + repeat("\xc3\xa9", 128) + "\"}",
                    {.id = repeat("\xc3\xa9", 128), .command = PipeCommand::Start}}));

TEST(PipeLineReading, BlankLinesAreIgnored) {
    // Vertical tab and form feed are not whitespace in JSON, yet a line of nothing else must count
    // as blank and not as a syntax error.
    for (const std::string_view line : {"", "   ", "\t \r", "\x0b\x0c"}) {
        EXPECT_TRUE(std::holds_alternative<PipeBlankLine>(read_pipe_line(line))) << line;
    }
}

TEST(PipeLineReading, DeepNestingWithinTheLimitIsParsed) {
    // The outer object is a level too: 1 + 127 arrays = 128, the deepest nesting accepted. One
    // more array gives the 129 levels refused in the table of errors.
    const std::string line =
        "{\"command\":\"stop\",\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_TRUE(std::holds_alternative<PipeRequest>(read_pipe_line(line)));
    // Brackets inside strings are text, not nesting.
    const std::string quoted = "{\"command\":\"stop\",\"x\":\"" + std::string(500, '[') + "\"}";
    EXPECT_TRUE(std::holds_alternative<PipeRequest>(read_pipe_line(quoted)));
}

TEST(PipeLineReading, AHugeNestingIsRefusedWithoutParsing) {
    // The brackets are never closed, so a parser that reached the end would report a syntax error.
    // Getting the nesting message instead shows that depth is judged first.
    const PipeLineResult result = read_pipe_line(std::string(65536, '['));
    ASSERT_TRUE(std::holds_alternative<PipeErrorEvent>(result));
    EXPECT_EQ(std::get<PipeErrorEvent>(result).message, "not a JSON object: nested deeper than 128 levels");
}

TEST(PipeLineReading, HelloKeepsTheCleanedName) {
    EXPECT_EQ(read_pipe_line(R"({"command":"hello","protocol":1,"name":"  Notes\u0007 app "})"),
              PipeLineResult(PipeHello{.name = "Notes app"}));
    // A name with nothing left after cleaning equals a hello that gave no name, so clients cannot
    // show up with an empty one.
    EXPECT_EQ(read_pipe_line(R"({"command":"hello","protocol":1,"name":" \u0001 "})"),
              PipeLineResult(PipeHello{}));
    EXPECT_EQ(read_pipe_line(R"({"command":"hello","protocol":1})"), PipeLineResult(PipeHello{}));
}

TEST(PipeClientName, IsCleaned) {
    const std::string forty_eight_e_acute = repeat("\xc3\xa9", 48);
    // Pairs of a raw name and what is kept of it. Control characters are dropped, the ends are
    // trimmed and at most 48 characters stay. In the row with 47 letters, two spaces and "tail",
    // the cut at 48 leaves one space at the end, which the second trim removes, giving 47.
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {
        {"Editor", "Editor"},
        {"  Editor\t", "Editor"},
        {"Ed\x01it\x1f"
         "or\x7f",
         "Editor"},
        {"Ed\xc2\x80\xc2\x9fitor", "Editor"},     // C1 controls U+0080 and U+009F
        {"Caf\xc3\xa9 \xc2\xa0", "Caf\xc3\xa9"},  // a no-break space is trimmed
        {"\xc2\xa0"
         "Tab\xc2\xa0",
         "Tab"},
        {std::string(60, 'n'), std::string(48, 'n')},
        {forty_eight_e_acute + "xyz", forty_eight_e_acute},       // characters, not bytes
        {std::string(47, 'n') + "  tail", std::string(47, 'n')},  // trimmed again after the cut
        {std::string(30, '\x01') + "Short", "Short"},             // controls do not count
        {"\x01\x02", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_client_name(c.given), c.kept) << c.given;
}

}  // namespace
}  // namespace orlato
