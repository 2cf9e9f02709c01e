#include "core/search/action_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/search/action_launch.h"
#include "platform/machine_info.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

TEST(ActionOutput, IsDecodedTidiedAndKeepsInnerText) {
    struct Case {
        std::string_view bytes;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xEF\xBB\xBFwith mark\r\n", "with mark"},
        {"one\r\ntwo\r\n\r\n\n", "one\ntwo"},
        {"lone\rcarriage return", "lone\rcarriage return"},
        {"  indented\n", "  indented"},
        {"caf\xC3\xA9 \xFF\xFE end", "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end"},
        {"mark later \xEF\xBB\xBF stays", "mark later \xEF\xBB\xBF stays"},
        {"\r\n\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_action_output(c.bytes), c.expected) << c.bytes;
}

TEST(ActionErrorLine, IsTheFirstNonBlankLineTrimmedAndCut) {
    const std::string long_line(250, 'e');
    std::string accented;
    for (int i = 0; i < 210; ++i) accented += "\xC3\xA9";  // é, two bytes each
    struct Case {
        std::string errors;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \n\t\r\n", ""},
        {"\n\n  file not found  \nmore\n", "file not found"},
        {"\r\n\xE3\x80\x80"
         "first\r\nsecond",
         "first"},  // ideographic space is white space too
        {long_line, long_line.substr(0, 200)},
        {accented, accented.substr(0, 400)},
    };
    for (const Case& c : cases) EXPECT_EQ(first_error_line(c.errors), c.expected) << c.errors;
}

TEST(ActionFailureTexts, AreTheWordsTheUserSees) {
    struct Case {
        ActionFailure failure;
        ActionFailureReason reason;
        std::string_view text;
    };
    const Case cases[] = {
        {ended_with_error_failure(2, "\n  bad input \nmore"), ActionFailureReason::EndedWithError,
         "The program ended with exit code 2.\n It said: bad input"},
        {ended_with_error_failure(3221225477LL, ""), ActionFailureReason::EndedWithError,
         "The program ended with exit code 3221225477."},
        {ended_with_error_failure(std::nullopt, "  \n"), ActionFailureReason::EndedWithError,
         "The program was ended."},
        {ended_with_error_failure(std::nullopt, "Killed"), ActionFailureReason::EndedWithError,
         "The program was ended.\n It said: Killed"},
        {timed_out_failure(30), ActionFailureReason::TimedOut,
         "It took longer than 30 seconds and was stopped."},
        {not_started_failure("tool.exe", "Access is denied."), ActionFailureReason::NotStarted,
         "tool.exe could not be started: Access is denied."},
        {not_delivered_failure("the clipboard is busy"), ActionFailureReason::NotDelivered,
         "What it wrote could not be passed on: the clipboard is busy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.reason, c.reason) << c.text;
        EXPECT_EQ(c.failure.text, c.text);
    }
}

TEST(CutCharacters, NeverSplitsACharacter) {
    EXPECT_EQ(cut_characters("abc", 5), "abc");
    EXPECT_EQ(cut_characters("abc", 2), "ab");
    EXPECT_EQ(cut_characters("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 3),
              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(cut_characters("\xF0\x9F\x98\x80z", 0), "");
}

// --- run_action against a scripted program

struct Script {
    std::optional<long long> exit_code = 0;
    std::string output;
    std::string errors;
    bool runs_until_terminated = false;
    bool output_held_open = false;  // a child of the program keeps the pipe open
    std::size_t output_chunk = 64 * 1024;
};

struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::string input;
    bool input_closed = false;
    bool terminated = false;
    std::optional<ChildSpec> spec;
};

class ScriptedReader final : public ChildReader {
public:
    ScriptedReader(std::string bytes, std::size_t chunk, bool held_open)
        : m_bytes(std::move(bytes)), m_chunk(chunk), m_held_open(held_open) {}
    std::string read_some(std::size_t max) override {
        if (m_offset < m_bytes.size()) {
            std::string piece = m_bytes.substr(m_offset, std::min({max, m_chunk, m_bytes.size() - m_offset}));
            m_offset += piece.size();
            return piece;
        }
        std::unique_lock lock(m_mutex);
        if (m_held_open) m_changed.wait(lock, [this] { return m_cancelled; });
        return {};
    }
    void cancel() override {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }

private:
    std::string m_bytes;
    std::size_t m_chunk, m_offset = 0;
    bool m_held_open;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
};

class RecordingWriter final : public ChildWriter {
public:
    explicit RecordingWriter(std::shared_ptr<Seen> seen) : m_seen(std::move(seen)) {}
    bool write_all(std::string_view bytes) override {
        std::lock_guard lock(m_seen->mutex);
        m_seen->input += bytes;
        return true;
    }
    void close() override {
        std::lock_guard lock(m_seen->mutex);
        m_seen->input_closed = true;
    }
    void cancel() override {}

private:
    std::shared_ptr<Seen> m_seen;
};

class ScriptedProcess final : public ChildProcess {
public:
    ScriptedProcess(Script script, std::shared_ptr<Seen> seen)
        : m_script(std::move(script)), m_seen(std::move(seen)) {}
    std::uint32_t pid() const override { return 1; }
    Result<std::optional<int>> exit_status() override { return std::optional<int>(); }
    Status terminate_and_wait() override {
        terminate();
        return {};
    }
    Status suspend() override { return {}; }
    Status resume() override { return {}; }
    std::unique_ptr<ChildWriter> take_input() override { return std::make_unique<RecordingWriter>(m_seen); }
    std::unique_ptr<ChildReader> take_output() override {
        return std::make_unique<ScriptedReader>(m_script.output, m_script.output_chunk,
                                                m_script.output_held_open);
    }
    std::unique_ptr<ChildReader> take_errors() override {
        return std::make_unique<ScriptedReader>(m_script.errors, 64 * 1024, false);
    }
    std::optional<long long> wait() override {
        if (!m_script.runs_until_terminated) return m_script.exit_code;
        std::unique_lock lock(m_seen->mutex);
        m_seen->changed.wait(lock, [this] { return m_seen->terminated; });
        return std::nullopt;
    }
    void terminate() override {
        std::lock_guard lock(m_seen->mutex);
        m_seen->terminated = true;
        m_seen->changed.notify_all();
    }

private:
    Script m_script;
    std::shared_ptr<Seen> m_seen;
};

Action action_with(std::string program, std::string arguments, std::uint32_t timeout = 30) {
    Action action;
    action.name = "Probe";
    action.program = std::move(program);
    action.arguments = std::move(arguments);
    action.timeout = timeout;
    return action;
}

struct ScriptedRun {
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    ActionRun run;
    std::chrono::steady_clock::duration took{};
};

ScriptedRun run_scripted(const Action& action, std::string_view text, Script script) {
    ScriptedRun result;
    auto seen = result.seen;
    const auto began = std::chrono::steady_clock::now();
    result.run = run_action(action, text,
                            [&](const ChildSpec& spec) -> ChildStart {
                                seen->spec = spec;
                                return std::make_unique<ScriptedProcess>(script, seen);
                            });
    result.took = std::chrono::steady_clock::now() - began;
    return result;
}

TEST(RunAction, HandsTheTextOverAsArgumentInputAndVariable) {
    const std::string text = "say \"hi\" C:\\path\\";
    ScriptedRun result = run_scripted(action_with("  tool.exe ", "-m {text} --quiet"), text, {});
    ASSERT_TRUE(result.run.has_value());
    ASSERT_TRUE(result.seen->spec);
    const ChildSpec& spec = *result.seen->spec;
    EXPECT_EQ(spec.program, std::filesystem::path("tool.exe"));
    EXPECT_EQ(spec.arguments, (std::vector<std::string>{"-m", text, "--quiet"}));
    ASSERT_TRUE(spec.environment.has_value());
    ASSERT_FALSE(spec.environment->empty());
    EXPECT_EQ(spec.environment->back(), (std::pair<std::string, std::string>{"ORLATO_TEXT", text}));
    EXPECT_EQ(spec.lookup, ProgramLookup::SystemSearch);
    EXPECT_EQ(spec.lifetime, ChildLifetime::OnItsOwn);
    EXPECT_EQ(spec.input, ChildStream::Pipe);
    EXPECT_EQ(spec.output, ChildStream::Pipe);
    EXPECT_EQ(spec.errors, ChildStream::Pipe);
    std::lock_guard lock(result.seen->mutex);
    EXPECT_EQ(result.seen->input, text);
    EXPECT_TRUE(result.seen->input_closed);
}

TEST(RunAction, ReportsHowTheProgramEnded) {
    struct Case {
        Script script;
        ActionRun expected;
    };
    const Case cases[] = {
        {{0, "\xEF\xBB\xBFline one\r\nline two\r\n", "a warning\n"}, "line one\nline two"},
        {{0, "", ""}, ""},
        {{4, "partial output", "\n  it broke here  \nand more"},
         std::unexpected(ActionFailure{ActionFailureReason::EndedWithError,
                                       "The program ended with exit code 4.\n It said: it broke here"})},
        {{std::nullopt, "", ""},
         std::unexpected(ActionFailure{ActionFailureReason::EndedWithError, "The program was ended."})},
    };
    for (const Case& c : cases) {
        ScriptedRun result = run_scripted(action_with("tool", ""), "text", c.script);
        EXPECT_EQ(result.run, c.expected) << c.script.output;
    }
}

TEST(RunAction, RefusesBeforeStartingAnything) {
    struct Case {
        std::string program;
        std::string arguments;
        ActionFailure expected;
    };
    const Case cases[] = {
        {"tool",
         "--value={text}",
         {ActionFailureReason::Arguments,
          "Put {text} apart from other text, as an argument of its own. --value={text} is not."}},
        {" \t", "{text}", {ActionFailureReason::Arguments, std::string(k_action_needs_program)}},
    };
    for (const Case& c : cases) {
        bool launched = false;
        ActionRun run =
            run_action(action_with(c.program, c.arguments), "words", [&](const ChildSpec&) -> ChildStart {
                launched = true;
                return std::unexpected(StartFailure{});
            });
        EXPECT_FALSE(launched);
        EXPECT_EQ(run, std::unexpected(c.expected));
    }
}

TEST(RunAction, NamesTheProgramThatCouldNotStart) {
    struct Case {
        std::string reason;  // the system's message
        bool not_found;
        std::string expected;
    };
    const Case cases[] = {
        {"Access is denied.", false, "notes.exe could not be started: Access is denied."},
        {"No such file or directory", true,
         "notes.exe could not be started: " +
             start_failure_reason(StartFailure{Error{ErrorKind::Other, "x"}, true}, running_on_windows())},
    };
    for (const Case& c : cases) {
        const StartFailure failure{Error{ErrorKind::Other, c.reason}, c.not_found};
        ActionRun run = run_action(action_with(" notes.exe ", "{text}"), "words",
                                   [&](const ChildSpec&) -> ChildStart { return std::unexpected(failure); });
        EXPECT_EQ(run, std::unexpected(ActionFailure{ActionFailureReason::NotStarted, c.expected}));
    }
}

TEST(ActionStartFailure, AMissingProgramIsWordedForTheSystemAndOtherReasonsPassThrough) {
    struct Case {
        std::string_view reason;  // the system's message
        bool not_found;
        bool on_windows;
        std::string_view expected;
    };
    const Case cases[] = {
        {"The system cannot find the file specified.", true, true,
         "Windows cannot find it. Give its whole path, or check its name."},
        {"No such file or directory", true, false, "Orlato cannot find it. Give its whole path, or check its name."},
        {"The system cannot find the file specified.", false, true, "The system cannot find the file specified."},
        {"Permission denied", false, false, "Permission denied"},
    };
    for (const Case& c : cases) {
        const StartFailure failure{Error{ErrorKind::Other, std::string(c.reason)}, c.not_found};
        EXPECT_EQ(start_failure_reason(failure, c.on_windows), c.expected) << c.expected;
    }
}

TEST(ActionEnvironment, CarriesTheTextLastAndReplacesAnInheritedOne) {
    struct Case {
        EnvironmentPairs inherited;
        std::string text;
        EnvironmentPairs expected;
    };
    const Case cases[] = {
        {{}, "", {{"ORLATO_TEXT", ""}}},
        {{{"PATH", "/bin"}, {"ORLATO_TEXT", "old"}, {"HOME", "/home/u"}},
         "caf\xC3\xA9 \"quoted\"",
         {{"PATH", "/bin"}, {"HOME", "/home/u"}, {"ORLATO_TEXT", "caf\xC3\xA9 \"quoted\""}}},
        // Another spelling is another name here; Windows, where case does not
        // count, lets the last one given win when it starts the program.
        {{{"orlato_text", "lower"}}, "new", {{"orlato_text", "lower"}, {"ORLATO_TEXT", "new"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(action_environment(c.inherited, c.text), c.expected) << c.text;
}

TEST(ActionChildSpec, UsesTheHomeFolderOnlyWhenGiven) {
    ChildSpec with_home = action_child_spec("tool", {"a"}, {{"ORLATO_TEXT", "x"}}, std::filesystem::path("/home/u"));
    EXPECT_EQ(with_home.working_folder, std::filesystem::path("/home/u"));
    ChildSpec without = action_child_spec("tool", {"a"}, {{"ORLATO_TEXT", "x"}}, std::nullopt);
    EXPECT_TRUE(without.working_folder.empty());
    EXPECT_EQ(without.program, std::filesystem::path("tool"));
}

TEST(RunAction, EndsAProgramThatRunsPastItsLimit) {
    Script script;
    script.runs_until_terminated = true;
    ScriptedRun result = run_scripted(action_with("tool", "", 1), "text", script);
    EXPECT_EQ(result.run, std::unexpected(timed_out_failure(1)));
    EXPECT_EQ(result.run.error().text, "It took longer than 1 seconds and was stopped.");
    EXPECT_TRUE(result.seen->terminated);
    EXPECT_GE(result.took, 1s);
    EXPECT_LT(result.took, 4s);
}

TEST(RunAction, TakesWhatWasReadWhenAChildKeepsTheOutputOpen) {
    Script script;
    script.output = "done\n";
    script.output_held_open = true;
    ScriptedRun result = run_scripted(action_with("tool", ""), "text", script);
    EXPECT_EQ(result.run, ActionRun("done"));
    EXPECT_GE(result.took, k_action_reader_grace);
    EXPECT_LT(result.took, k_action_reader_grace + 2s);
}

TEST(RunAction, KeepsOnlyTheFirstMebibyteOfOutput) {
    Script script;
    script.output = std::string(k_action_output_limit + 512 * 1024, 'x');
    script.output_chunk = 100'000;  // chunks that do not line up with the limit
    ScriptedRun result = run_scripted(action_with("tool", ""), "text", script);
    ASSERT_TRUE(result.run.has_value());
    EXPECT_EQ(result.run->size(), k_action_output_limit);
}

}  // namespace
}  // namespace orlato
