#pragma once
// A scripted stand-in for the system's HTTP stack: each open() takes the
// next scripted outcome (a failure, or a status with the answer's pieces)
// and records the request it was given. Answers may pause before each
// piece and may fail after their pieces. One test thread.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_transport.h"

namespace orlato {

struct FakeHttpOutcome {
    std::optional<HttpFailure> failure;  // set: open() fails with it
    std::uint32_t status = 200;
    std::vector<std::string> pieces;     // what each read() gives, in order
    std::optional<HttpFailure> read_failure;  // after the pieces, instead of the end
    std::chrono::milliseconds pause_before_piece{0};
};

// What open() was given, with the borrowed body copied.
struct FakeHttpCall {
    HttpTransportRequest request;
    std::string body;
};

class FakeHttpTransport : public HttpTransport {
public:
    void script(FakeHttpOutcome outcome) { m_outcomes.push_back(std::move(outcome)); }
    const std::vector<FakeHttpCall>& calls() const { return m_calls; }

    std::expected<HttpOpened, HttpFailure> open(const HttpTransportRequest& request) override;

private:
    std::deque<FakeHttpOutcome> m_outcomes;
    std::vector<FakeHttpCall> m_calls;
};

}  // namespace orlato
