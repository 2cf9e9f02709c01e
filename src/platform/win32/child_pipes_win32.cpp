// Our ends of a child's standard streams on Windows (see the header).

#include "platform/win32/child_pipes_win32.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>

namespace orlato {
namespace {

constexpr DWORD k_reader_pause_ms = 10;

class PipeReader final : public ChildReader {
public:
    explicit PipeReader(Handle pipe) : m_pipe(std::move(pipe)) {}
    std::string read_some(std::size_t max) override {
        while (!m_cancelled) {
            DWORD waiting = 0;
            // Fails with ERROR_BROKEN_PIPE once every writer has closed its end.
            if (!PeekNamedPipe(m_pipe.get(), nullptr, 0, nullptr, &waiting, nullptr)) return {};
            if (waiting == 0) {
                Sleep(k_reader_pause_ms);
                continue;
            }
            std::string buffer(std::min<std::size_t>(max, waiting), '\0');
            DWORD got = 0;
            if (!ReadFile(m_pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
                got == 0)
                return {};
            buffer.resize(got);
            return buffer;
        }
        return {};
    }
    void cancel() override { m_cancelled = true; }

private:
    Handle m_pipe;
    std::atomic<bool> m_cancelled{false};
};

class PipeWriter final : public ChildWriter {
public:
    explicit PipeWriter(Handle pipe) : m_pipe(std::move(pipe)) {}
    bool write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (m_cancelled || !m_pipe) return false;
            // Pieces of at most 64 KiB, so that cancel() is seen between them.
            DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 64 * 1024));
            DWORD put = 0;
            if (!WriteFile(m_pipe.get(), bytes.data(), piece, &put, nullptr)) return false;
            bytes.remove_prefix(put);
        }
        return true;
    }
    void close() override { m_pipe.reset(); }
    void cancel() override { m_cancelled = true; }

private:
    Handle m_pipe;
    std::atomic<bool> m_cancelled{false};
};

}  // namespace

std::unique_ptr<ChildReader> make_child_reader(Handle pipe) {
    return std::make_unique<PipeReader>(std::move(pipe));
}

std::unique_ptr<ChildWriter> make_child_writer(Handle pipe) {
    return std::make_unique<PipeWriter>(std::move(pipe));
}

}  // namespace orlato
