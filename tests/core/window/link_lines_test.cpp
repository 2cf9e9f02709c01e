/*
 * Feeds chunks of bytes to a LinkLineReader and checks which lines reach its sink, for the host
 * end and the window end of the link. Read gathers those lines with the reader's closing state, so
 * a case can compare one result. The two ends cut lines alike but part ways on bytes that are not
 * UTF-8: the window end stops, the host end carries on.
 */
#include "core/window/link_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato::window {
namespace {

using Lines = std::vector<std::string>;

struct Read {
    Lines lines;
    bool going = true;  // what the last feed said
    bool ended = false;
    std::size_t dropped = 0;
};

Read read(LinkEnd end, const std::vector<std::string>& chunks, bool finish = true) {
    LinkLineReader reader(end);
    Read result;
    const LinkLineReader::Sink sink = [&](std::string_view line) { result.lines.emplace_back(line); };
    // Feeding goes on after a false answer, so a case can show that an ended reader hands on
    // nothing from later chunks.
    for (const std::string& chunk : chunks) result.going = reader.feed(chunk, sink);
    if (finish) reader.finish(sink);
    result.ended = reader.ended();
    result.dropped = reader.dropped();
    return result;
}

TEST(LinkLineReader, CutsLinesAndDropsTheirEndingsAtBothEnds) {
    for (const LinkEnd end : {LinkEnd::Host, LinkEnd::Window}) {
        EXPECT_EQ(read(end, {"\"ready\"\r\n{\"add-model\":1}\n\n"}).lines, (Lines{"\"ready\"", "{\"add-model\":1}", ""}));
        // Pieces cut anywhere, the carriage return and line feed apart among them.
        EXPECT_EQ(read(end, {"\"fr", "ont\"\r", "\n\"clo", "se\""}).lines, (Lines{"\"front\"", "\"close\""}));
        EXPECT_EQ(read(end, {"\"close\"\r"}, false).lines, Lines{});
    }
}

TEST(LinkLineReader, TakesALineOfTheBoundAndDropsALongerOneAlone) {
    const std::string largest(k_link_max_line, 'x');
    for (const LinkEnd end : {LinkEnd::Host, LinkEnd::Window}) {
        // The ending does not count toward the bound: k_link_max_line characters plus "\r\n" still
        // make a line.
        const Read fits = read(end, {largest + "\r\n", "\"front\"\n"});
        EXPECT_EQ(fits.lines, (Lines{largest, "\"front\""}));
        const Read over = read(end, {"\"a\"\n" + largest, "y\r\n\"b\"\n"});
        EXPECT_EQ(over.lines, (Lines{"\"a\"", "\"b\""}));
        EXPECT_EQ(over.dropped, 1u);
        EXPECT_TRUE(over.going);
    }
}

TEST(LinkLineReader, Holds64MiBWithoutALineFeedInAtMostOneLinesWorth) {
    LinkLineReader reader(LinkEnd::Window);
    Lines lines;
    const LinkLineReader::Sink sink = [&](std::string_view line) { lines.emplace_back(line); };
    const std::string chunk(8192, 'z');  // the size of one read from the pipe
    std::size_t most_held = 0;
    // 64 MiB in pieces of 8192 bytes makes 8192 feeds, all part of one unfinished line.
    for (std::size_t fed = 0; fed < (std::size_t{64} << 20); fed += chunk.size()) {
        ASSERT_TRUE(reader.feed(chunk, sink));
        most_held = std::max(most_held, reader.held());
    }
    EXPECT_LE(most_held, k_link_max_line + 1);
    EXPECT_TRUE(reader.feed("zz\n\"close\"\n", sink));
    EXPECT_EQ(lines, Lines{"\"close\""});
    // The overlong line counts as one drop, however many chunks it spanned.
    EXPECT_EQ(reader.dropped(), 1u);
}

TEST(LinkLineReader, WindowEndStopsAtALineThatIsNotUtf8) {
    const std::vector<std::string> chunks = {"\"front\"\n{\"show\":\"caf\xC3\xA9\"}\n\"x\xC3\"\n\"close\"\n",
                                             "\"front\"\n"};
    const Read window = read(LinkEnd::Window, chunks);
    EXPECT_EQ(window.lines, (Lines{"\"front\"", "{\"show\":\"caf\xC3\xA9\"}"}));
    EXPECT_TRUE(window.ended);
    EXPECT_FALSE(window.going);
    // A lone surrogate's encoding and an overlong form are not UTF-8 either.
    EXPECT_TRUE(read(LinkEnd::Window, {"\"\xED\xA0\x80\"\n"}).ended);
    // No line feed follows these bytes, so the reader has to judge them by the time finish is
    // called.
    EXPECT_TRUE(read(LinkEnd::Window, {"\xC0\xAF"}).ended);
    // The host's end hands such a line on, for the command reader to drop.
    const Read host = read(LinkEnd::Host, chunks);
    // Four lines from the first chunk, the malformed one among them, and one from the second.
    EXPECT_EQ(host.lines.size(), 5u);
    EXPECT_FALSE(host.ended);
}

}  // namespace
}  // namespace orlato::window
