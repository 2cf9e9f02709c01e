#include "core/panic.h"

#include <exception>

namespace orlato {
namespace {

std::string join_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else if (c == '\n') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string format_panic_line(std::string_view thread_name, std::string_view file, unsigned line,
                              unsigned column, std::optional<std::string_view> message) {
    std::string text = "panic on ";
    text.append(thread_name);
    text += ": panicked at ";
    text.append(file);
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about
    // operator+ chains of short strings at -O3.
    text += ':';
    text += std::to_string(line);
    text += ':';
    text += std::to_string(column);
    if (message) {
        text += ":\n";
        text.append(*message);
    }
    return join_lines(text);
}

std::optional<std::string> current_exception_message() noexcept {
    try {
        std::exception_ptr current = std::current_exception();
        if (!current) return std::nullopt;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            return std::string(e.what());
        } catch (...) {
            return std::string("an exception that is not a std::exception");
        }
    } catch (...) {
        // Copying the message failed for want of memory.
        return std::nullopt;
    }
}

}  // namespace orlato
