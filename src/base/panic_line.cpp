#include "base/panic_line.h"

#include <exception>

#include "base/thread_name.h"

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

std::string panic_line_here(std::optional<std::string_view> message) {
    return format_panic_line(current_thread_name_view(), k_unknown_panic_file, 0, 0, message);
}

namespace {

// The part of every fault entry before the fault's own description.
std::size_t add_fault_entry_start(FixedLine& entry, unsigned long long seconds, std::string_view thread_name) noexcept {
    entry.add("[");
    entry.add_number(seconds);
    entry.add("] ");
    const std::size_t time_size = entry.view().size();
    entry.add("panic on ");
    entry.add(thread_name);
    entry.add(": panicked at ");
    entry.add(k_unknown_panic_file);
    entry.add(":0:0: ");
    return time_size;
}

}  // namespace

std::size_t add_signal_panic_entry(FixedLine& entry, unsigned long long seconds, std::string_view thread_name,
                                   std::string_view signal_name) noexcept {
    const std::size_t time_size = add_fault_entry_start(entry, seconds, thread_name);
    entry.add("fatal signal ");
    entry.add(signal_name);
    entry.add("\n");
    return time_size;
}

std::size_t add_exception_panic_entry(FixedLine& entry, unsigned long long seconds, std::string_view thread_name,
                                      unsigned long code) noexcept {
    const std::size_t time_size = add_fault_entry_start(entry, seconds, thread_name);
    entry.add("exception code ");
    entry.add_hex32(code);
    entry.add("\n");
    return time_size;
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
