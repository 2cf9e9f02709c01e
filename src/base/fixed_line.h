#pragma once
// A line of text put together in a fixed buffer, for the crash handlers: a
// signal handler may not allocate, and a handler running after a stack
// overflow or heap damage should not either. Text past the buffer's end is
// dropped. Any thread; no allocation, no locks.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace orlato {

class FixedLine {
public:
    void add(std::string_view text) {
        std::size_t room = sizeof(m_data) - m_size;
        std::size_t take = text.size() < room ? text.size() : room;
        std::memcpy(m_data + m_size, text.data(), take);
        m_size += take;
    }
    void add_number(unsigned long long value) {
        char digits[24];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) add(std::string_view(&digits[--count], 1));
    }
    // Eight upper-case hexadecimal digits after "0x", as Windows shows exception codes.
    void add_hex32(unsigned long value) {
        static constexpr char k_digits[] = "0123456789ABCDEF";
        char text[10] = {'0', 'x'};
        for (int i = 0; i < 8; ++i) text[2 + i] = k_digits[(value >> (28 - 4 * i)) & 0xF];
        add(std::string_view(text, sizeof text));
    }
    std::string_view view() const { return std::string_view(m_data, m_size); }

private:
    char m_data[1024];
    std::size_t m_size = 0;
};

}  // namespace orlato
