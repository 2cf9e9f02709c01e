#pragma once
// Cutting the window link's byte stream into lines, at either end: the host
// reads the window's commands, the window reads the host's messages. A line
// ends with a line feed, and a carriage return before it is dropped too. A
// line longer than the bound is dropped through its line feed and what
// follows is read normally, so a runaway writer costs at most one line's
// worth of memory. The window's end also takes a line that is not UTF-8 as
// the end of its input: the host writes only UTF-8, so such bytes mean the
// pipe carries something else, and the window closes.
//
// Pure and single-threaded; one reader per pipe, fed whatever chunks the
// pipe's reads return.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/pipe/pipe_lines.h"

namespace orlato::window {

// The longest line either end reads, in bytes, without its line ending. A
// full state with long model lists and notes is well under this.
inline constexpr std::size_t k_link_max_line = std::size_t{1} << 20;

enum class LinkEnd : std::uint8_t {
    Host,    // reads the window's commands
    Window,  // reads the host's messages
};

class LinkLineReader {
public:
    // The line is valid only during the call.
    using Sink = std::function<void(std::string_view line)>;

    explicit LinkLineReader(LinkEnd end) : m_end(end), m_splitter(k_link_max_line) {}

    // Hands every line the bytes complete to the sink, in order. False once
    // the input counts as ended; the bytes after that are not looked at.
    bool feed(std::string_view bytes, const Sink& sink);
    // The input ended: a last line without a line feed is handed over too.
    void finish(const Sink& sink);

    // Whether the window's end met a line that is not UTF-8.
    bool ended() const { return m_ended; }
    // Lines dropped for their length so far.
    std::size_t dropped() const { return m_dropped; }
    // Bytes held for an unfinished line; at most the bound plus one.
    std::size_t held() const { return m_splitter.held(); }

private:
    PipeLineSplitter::Sink line_sink(const Sink& sink);

    LinkEnd m_end;
    PipeLineSplitter m_splitter;
    bool m_ended = false;
    std::size_t m_dropped = 0;
};

}  // namespace orlato::window
