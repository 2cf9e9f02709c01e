// A program of the user's as the Windows host tests see one: it opens
// Orlato's named pipe and prints every line it receives, as it arrives, on
// standard output. The arguments after the pipe's name are steps, done in
// order while it keeps reading:
//   send:TEXT    writes TEXT and a line feed
//   until:TEXT   waits (at most 15 s) until a received line contains TEXT
//   sleep:MS     reads on for MS milliseconds
// Exit status 0 when every step was done, 1 when the pipe could not be
// opened, 2 when an `until` ran out of time, 3 when the pipe broke.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

class Client {
public:
    explicit Client(HANDLE pipe) : m_pipe(pipe) {
        m_read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    bool send(std::string line) {
        line += '\n';
        ResetEvent(m_write.hEvent);
        DWORD written = 0;
        if (!WriteFile(m_pipe, line.data(), static_cast<DWORD>(line.size()), nullptr, &m_write) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        return GetOverlappedResult(m_pipe, &m_write, &written, TRUE) && written == line.size();
    }

    // Reads until `found` says yes or the deadline passes; false when the
    // pipe broke.
    template <class Found>
    bool read_until(Clock::time_point deadline, Found found, bool& seen) {
        seen = false;
        for (;;) {
            if (!m_reading && !start_read()) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
            if (WaitForSingleObject(m_read.hEvent, wait) != WAIT_OBJECT_0) return true;
            DWORD got = 0;
            m_reading = false;
            if (!GetOverlappedResult(m_pipe, &m_read, &got, FALSE) || got == 0) return false;
            m_pending.append(m_buffer, got);
            for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                const std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
                if (found(line)) seen = true;
            }
            if (seen) return true;
        }
    }

private:
    bool start_read() {
        ResetEvent(m_read.hEvent);
        if (!ReadFile(m_pipe, m_buffer, sizeof(m_buffer), nullptr, &m_read) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        m_reading = true;
        return true;
    }

    HANDLE m_pipe;
    OVERLAPPED m_read{};
    OVERLAPPED m_write{};
    bool m_reading = false;
    char m_buffer[4096];
    std::string m_pending;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: orlato_pipe_client PIPE [send:TEXT|until:TEXT|sleep:MS]...\n", stderr);
        return 1;
    }
    const std::wstring name = wide(argv[1]);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The host may be creating the next pipe instance just now.
    for (int attempt = 0; attempt < 50 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_PIPE_BUSY)
                WaitNamedPipeW(name.c_str(), 200);
            else
                Sleep(100);
        }
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "opening %s failed: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    Client client(pipe);
    for (int i = 2; i < argc; ++i) {
        const std::string_view step = argv[i];
        bool seen = false;
        if (step.starts_with("send:")) {
            if (!client.send(std::string(step.substr(5)))) return 3;
        } else if (step.starts_with("until:")) {
            const std::string_view wanted = step.substr(6);
            const bool open = client.read_until(
                Clock::now() + std::chrono::seconds(15),
                [&](const std::string& line) { return line.find(wanted) != std::string::npos; }, seen);
            if (!seen) {
                std::fprintf(stderr, "never received %s\n", std::string(wanted).c_str());
                return open ? 2 : 3;
            }
        } else if (step.starts_with("sleep:")) {
            const int ms = std::stoi(std::string(step.substr(6)));
            if (!client.read_until(
                    Clock::now() + std::chrono::milliseconds(ms), [](const std::string&) { return false; },
                    seen))
                return 3;
        }
    }
    CloseHandle(pipe);
    return 0;
}
