#include "core/window/link_lines.h"

#include "base/unicode.h"

namespace orlato::window {

PipeLineSplitter::Sink LinkLineReader::line_sink(const Sink& sink) {
    return [this, &sink](const PipeLine& line) {
        // The splitter finishes the chunk it was given; after the end every
        // further line is ignored.
        if (m_ended) return;
        if (line.too_long) {
            ++m_dropped;
            return;
        }
        if (m_end == LinkEnd::Window && !is_valid_utf8(line.text)) {
            m_ended = true;
            return;
        }
        sink(line.text);
    };
}

bool LinkLineReader::feed(std::string_view bytes, const Sink& sink) {
    if (m_ended) return false;
    m_splitter.feed(bytes, line_sink(sink));
    return !m_ended;
}

void LinkLineReader::finish(const Sink& sink) {
    if (m_ended) return;
    m_splitter.finish(line_sink(sink));
}

}  // namespace orlato::window
