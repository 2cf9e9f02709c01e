#include "core/pipe/pipe_lines.h"

namespace orlato {

namespace {

std::string_view without_carriage_return(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

void PipeLineSplitter::complete(std::string_view tail, const Sink& sink) {
    std::string_view line = tail;
    if (!m_line.empty()) {
        m_line.append(tail);
        line = m_line;
    }
    line = without_carriage_return(line);
    if (line.size() > m_max_line) {
        sink(PipeLine{.too_long = true});
    } else {
        sink(PipeLine{.text = line});
    }
    m_line.clear();
}

void PipeLineSplitter::feed(std::string_view bytes, const Sink& sink) {
    while (!bytes.empty()) {
        const std::size_t feed_at = bytes.find('\n');
        if (m_skipping) {
            if (feed_at == std::string_view::npos) return;
            m_skipping = false;
            bytes.remove_prefix(feed_at + 1);
            continue;
        }
        if (feed_at != std::string_view::npos) {
            const std::size_t gathered = m_line.size() + feed_at;
            if (gathered > m_max_line + 1) {
                // Too long even if it ends in a carriage return: no need to
                // gather it first.
                m_line.clear();
                sink(PipeLine{.too_long = true});
            } else {
                complete(bytes.substr(0, feed_at), sink);
            }
            bytes.remove_prefix(feed_at + 1);
            continue;
        }
        // No line feed in this piece. One byte beyond the limit is allowed
        // while it may be the carriage return of a line of exactly the
        // largest size whose line feed comes in the next piece.
        const std::size_t gathered = m_line.size() + bytes.size();
        const bool may_end_in_cr = gathered == m_max_line + 1 && bytes.back() == '\r';
        if (gathered > m_max_line && !may_end_in_cr) {
            m_line.clear();
            m_skipping = true;
            sink(PipeLine{.too_long = true});
            return;
        }
        m_line.append(bytes);
        return;
    }
}

void PipeLineSplitter::finish(const Sink& sink) {
    if (m_skipping) {
        m_skipping = false;
        return;
    }
    if (m_line.empty()) return;
    complete({}, sink);
}

}  // namespace orlato
