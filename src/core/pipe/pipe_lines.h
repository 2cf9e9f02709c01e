#pragma once
// Cutting what a control-pipe client sends into lines. Clients are other
// programs and may send anything, at any length, so the splitter holds at
// most one line's worth of bytes: a line longer than the limit is reported
// once and skipped through its line feed, whatever its length.
//
// Pure and single-threaded; one splitter per connection.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orlato {

// The largest line a client may send, in bytes, without its line ending.
inline constexpr std::size_t k_pipe_max_line = 65536;

// One result of the splitter: a complete line (line feed and one carriage
// return before it removed), or the news that a line was too long.
struct PipeLine {
    std::string_view text{};  // valid only during the call that hands it over
    bool too_long = false;
};

class PipeLineSplitter {
public:
    using Sink = std::function<void(const PipeLine&)>;

    // Other links over pipes (the settings window's) allow longer lines.
    explicit PipeLineSplitter(std::size_t max_line = k_pipe_max_line) : m_max_line(max_line) {}

    // Takes the next bytes of the input and hands every line they complete
    // to the sink, in order.
    void feed(std::string_view bytes, const Sink& sink);
    // The input ended: a last line without a line feed is handed over too.
    void finish(const Sink& sink);

    // Bytes held for an unfinished line; never more than the limit plus one.
    std::size_t held() const { return m_line.size(); }
    std::size_t held_capacity() const { return m_line.capacity(); }

private:
    void complete(std::string_view tail, const Sink& sink);

    std::size_t m_max_line;
    std::string m_line;
    // Dropping everything through the next line feed after a too-long line.
    bool m_skipping = false;
};

}  // namespace orlato
