/*
 * Opens a named pipe by name and drives it as a test client, with blocking writes and reads
 * bounded in time. The connecting function retries while the pipe is busy, then gives the handle
 * to a client object, which closes it when destroyed. Reading and waiting for the end take bytes
 * from the same pipe, so what one consumes the other no longer sees.
 */
#include <windows.h>

#include <thread>

#include "platform/local_pipe_client.h"

namespace orlato::test {
namespace {

// Widens byte by byte, so the result is right for ASCII names only.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Reads are polled with PeekNamedPipe, so that a read has a time limit
// without overlapped I/O in the test.
class NamedPipeTestClient final : public PipeTestClient {
public:
    explicit NamedPipeTestClient(HANDLE pipe) : m_pipe(pipe) {}
    ~NamedPipeTestClient() override { CloseHandle(m_pipe); }

    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(m_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
                return false;
            bytes.remove_prefix(written);
        }
        return true;
    }

    // Returns fewer than size bytes, possibly none, when time runs out or the pipe fails.
    std::string read(std::size_t size, std::chrono::milliseconds limit) override {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
            DWORD available = 0;
            if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr)) break;
            if (available == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // With size 9, 5 bytes got and 20 available, this reads 4 and leaves 16 for the next
            // call.
            std::string buffer(std::min<std::size_t>(available, size - got.size()), '\0');
            DWORD count = 0;
            if (!ReadFile(m_pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) break;
            got.append(buffer, 0, count);
        }
        return got;
    }

    bool wait_for_end(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            DWORD available = 0;
            // A failed peek counts as the end. Bytes still queued are read and dropped below.
            if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
            if (available > 0) {
                std::string buffer(available, '\0');
                DWORD count = 0;
                if (!ReadFile(m_pipe, buffer.data(), available, &count, nullptr)) return true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }

private:
    HANDLE m_pipe;
};

}  // namespace

// Errors other than a busy pipe, such as a missing name, give nullptr at once.
std::unique_ptr<PipeTestClient> connect_pipe_client(const std::string& address) {
    const std::wstring name = wide(address);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return std::make_unique<NamedPipeTestClient>(pipe);
        // Busy: every instance is taken until the server makes the next one.
        if (GetLastError() != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() > deadline) return nullptr;
        // The result is not needed, as another client may take the free instance before the next
        // try.
        WaitNamedPipeW(name.c_str(), 100);
    }
}

std::string prepare_pipe_environment() {
    return {};
}

}  // namespace orlato::test
