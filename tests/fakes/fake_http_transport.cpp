#include "fakes/fake_http_transport.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace orlato {

namespace {

class FakeAnswer : public HttpAnswer {
public:
    explicit FakeAnswer(FakeHttpOutcome outcome) : m_outcome(std::move(outcome)) {}

    std::expected<std::size_t, HttpFailure> read(std::span<char> buffer) override {
        if (m_piece == m_outcome.pieces.size()) {
            if (m_outcome.read_failure) return std::unexpected(*m_outcome.read_failure);
            return 0;
        }
        if (m_offset == 0) std::this_thread::sleep_for(m_outcome.pause_before_piece);
        const std::string& piece = m_outcome.pieces[m_piece];
        const std::size_t count = std::min(buffer.size(), piece.size() - m_offset);
        std::memcpy(buffer.data(), piece.data() + m_offset, count);
        m_offset += count;
        if (m_offset == piece.size()) {
            ++m_piece;
            m_offset = 0;
        }
        return count;
    }

private:
    FakeHttpOutcome m_outcome;
    std::size_t m_piece = 0;
    std::size_t m_offset = 0;
};

}  // namespace

std::expected<HttpOpened, HttpFailure> FakeHttpTransport::open(const HttpTransportRequest& request) {
    m_calls.push_back(FakeHttpCall{request, std::string(request.body)});
    m_calls.back().request.body = {};
    if (m_outcomes.empty()) {
        return std::unexpected(HttpFailure{HttpStep::Connecting, HttpFailureKind::CannotConnect});
    }
    FakeHttpOutcome outcome = std::move(m_outcomes.front());
    m_outcomes.pop_front();
    if (outcome.failure) return std::unexpected(*outcome.failure);
    HttpOpened opened;
    opened.status = outcome.status;
    opened.answer = std::make_unique<FakeAnswer>(std::move(outcome));
    return opened;
}

}  // namespace orlato
