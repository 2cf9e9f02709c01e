#include "core/pipe/pipe_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato {
namespace {

constexpr std::string_view k_too_long = "<too long>";

// Feeds the pieces and gives every result, too-long ones as "<too long>".
std::vector<std::string> split(const std::vector<std::string>& pieces, bool finish = false) {
    PipeLineSplitter splitter;
    std::vector<std::string> lines;
    const PipeLineSplitter::Sink sink = [&](const PipeLine& line) {
        lines.push_back(line.too_long ? std::string(k_too_long) : std::string(line.text));
    };
    for (const std::string& piece : pieces) splitter.feed(piece, sink);
    if (finish) splitter.finish(sink);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(PipeLineSplitter, CutsAtLineFeedsAndDropsOneCarriageReturn) {
    EXPECT_EQ(split({"a\nb\r\n\nc\r\r\n"}), (Lines{"a", "b", "", "c\r"}));
    EXPECT_EQ(split({"ab", "c\r", "\nd"}), (Lines{"abc"}));
    EXPECT_EQ(split({"ab", "c\r", "\nd"}, true), (Lines{"abc", "d"}));
    EXPECT_EQ(split({"last\r"}, true), (Lines{"last"}));
    EXPECT_EQ(split({"x\n"}, true), (Lines{"x"}));
}

TEST(PipeLineSplitter, TakesLinesOfExactlyTheLargestSize) {
    const std::string largest(k_pipe_max_line, 'x');
    EXPECT_EQ(split({largest + "\n"}), (Lines{largest}));
    EXPECT_EQ(split({largest + "\r\n"}), (Lines{largest}));
    // The carriage return and the line feed arriving apart.
    EXPECT_EQ(split({largest.substr(0, 1000), largest.substr(1000) + "\r", "\nnext\n"}),
              (Lines{largest, "next"}));
    EXPECT_EQ(split({largest}, true), (Lines{largest}));
}

TEST(PipeLineSplitter, ReportsATooLongLineOnceAndCarriesOnAfterItsLineFeed) {
    const std::string over(k_pipe_max_line + 1, 'x');
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        Lines lines;
    } cases[] = {
        {"complete in one piece", {over + "\nok\n"}, {std::string(k_too_long), "ok"}},
        {"70,000 bytes in pieces",
         {std::string(40000, 'y'), std::string(30000, 'y') + "\nok\n"},
         {std::string(k_too_long), "ok"}},
        {"the rest dropped up to the line feed",
         {over, std::string(200000, 'z'), "still the same line\nok\n"},
         {std::string(k_too_long), "ok"}},
        {"a carriage return too many", {over + "\r\nok\n"}, {std::string(k_too_long), "ok"}},
        {"twice", {over + "\n" + over + "\nok\n"}, {std::string(k_too_long), std::string(k_too_long), "ok"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.pieces, true), c.lines) << c.what;
}

TEST(PipeLineSplitter, EndOfInputWhileSkippingGivesNothingMore) {
    EXPECT_EQ(split({std::string(k_pipe_max_line + 10, 'x')}, true), (Lines{std::string(k_too_long)}));
}

TEST(PipeLineSplitter, HoldsAtMostOneLineWhateverIsStreamed) {
    PipeLineSplitter splitter;
    std::size_t too_long = 0;
    const PipeLineSplitter::Sink sink = [&](const PipeLine& line) { too_long += line.too_long ? 1 : 0; };
    const std::string piece(4096, 'g');
    // A gigabyte without a line feed.
    for (int i = 0; i < 262144; ++i) {
        splitter.feed(piece, sink);
        ASSERT_LE(splitter.held(), k_pipe_max_line + 4096);
        ASSERT_LE(splitter.held_capacity(), 2 * (k_pipe_max_line + 4096));
    }
    EXPECT_EQ(too_long, 1u);
}

}  // namespace
}  // namespace orlato
