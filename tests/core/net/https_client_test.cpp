// The portable rules of the HTTPS client, against a scripted transport: what
// reaches the system's stack, what is refused before anything is sent, the
// one retry without the revocation check, and the bounds on reading.

#include "core/net/https_client.h"

#include <gtest/gtest.h>

#include "fakes/fake_http_transport.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.connect_timeout = 5s;
    request.answer_timeout = 7s;
    return request;
}

FakeHttpOutcome answer(std::uint32_t status, std::vector<std::string> pieces = {}) {
    FakeHttpOutcome outcome;
    outcome.status = status;
    outcome.pieces = std::move(pieces);
    return outcome;
}

FakeHttpOutcome failure(HttpStep step, HttpFailureKind kind, std::uint32_t secure_flags = 0) {
    FakeHttpOutcome outcome;
    outcome.failure = HttpFailure{step, kind, 0, secure_flags};
    return outcome;
}

TEST(HttpsSend, HandsTheStackTheMethodHeadersAndBodyOfEachKind) {
    struct Case {
        const char* what;
        HttpBody body;
        const char* method;
        const char* header_block;
    };
    const Case cases[] = {
        {"no body", {}, "GET", "Authorization: Bearer t\r\nX-Empty: \r\n"},
        {"a form", {HttpBody::Kind::Form, "a=1&b=2"}, "POST",
         "Content-Type: application/x-www-form-urlencoded\r\nAuthorization: Bearer t\r\nX-Empty: \r\n"},
        {"JSON", {HttpBody::Kind::Json, "{}"}, "POST",
         "Content-Type: application/json\r\nAuthorization: Bearer t\r\nX-Empty: \r\n"},
        {"empty JSON", {HttpBody::Kind::Json, ""}, "POST", "Authorization: Bearer t\r\nX-Empty: \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpTransport transport;
        transport.script(answer(200));
        HttpRequest request = get("https://api.example.com:8443/v1/x?y=1#z");
        request.body = c.body;
        request.headers = {{"Authorization", "Bearer t"}, {"X-Empty", ""}};
        auto response = send(transport, request, RevocationCheck::On);
        ASSERT_TRUE(response) << response.error().text;
        ASSERT_EQ(transport.calls().size(), 1u);
        const FakeHttpCall& call = transport.calls()[0];
        EXPECT_EQ(call.request.host, "api.example.com");
        EXPECT_EQ(call.request.port, 8443);
        EXPECT_TRUE(call.request.secure);
        EXPECT_EQ(call.request.path, "/v1/x?y=1");
        EXPECT_EQ(call.request.method, c.method);
        EXPECT_EQ(call.request.user_agent, "orlato/0.6.5");
        EXPECT_EQ(call.request.header_block, c.header_block);
        EXPECT_EQ(call.body, c.body.bytes);
        EXPECT_EQ(call.request.connect_timeout_ms, 5000u);
        EXPECT_EQ(call.request.answer_timeout_ms, 7000u);
        EXPECT_TRUE(call.request.check_revocation);
    }
}

TEST(HttpsSend, ClampsTimeOutsSoThatNoneMeansNoLimit) {
    struct Case {
        std::chrono::milliseconds given;
        std::uint32_t sent;
    };
    const Case cases[] = {{0ms, 1}, {-3ms, 1}, {1ms, 1}, {20s, 20000}, {std::chrono::hours(1000), 2147483647}};
    for (const Case& c : cases) {
        FakeHttpTransport transport;
        transport.script(answer(200));
        HttpRequest request = get("https://example.com/");
        request.connect_timeout = c.given;
        request.answer_timeout = c.given;
        ASSERT_TRUE(send(transport, request, RevocationCheck::Off));
        EXPECT_EQ(transport.calls()[0].request.connect_timeout_ms, c.sent) << c.given.count();
        EXPECT_EQ(transport.calls()[0].request.answer_timeout_ms, c.sent) << c.given.count();
    }
}

TEST(HttpsSend, RefusesBeforeSendingWhatCannotBeSentSafely) {
    struct Case {
        std::string url;
        std::pair<std::string, std::string> header;
        std::string error;
    };
    const Case cases[] = {
        {"https://example.com/", {"X-Note", "one\r\nX-Admin: yes"}, "the header X-Note cannot be sent"},
        {"https://example.com/", {"X-Note", "one\ntwo"}, "the header X-Note cannot be sent"},
        {"https://example.com/", {"X-Note", "one\rtwo"}, "the header X-Note cannot be sent"},
        {"https://example.com/", {"X-Bad:Name", "v"}, "the header X-Bad:Name cannot be sent"},
        {"https://example.com/", {"X-Bad\nName", "v"}, "the header X-Bad\nName cannot be sent"},
        // Address errors come as parse_url words them, without a step.
        {"http://example.com/", {"X-Ok", "v"}, "http://example.com/ is not an HTTPS address"},
    };
    for (const Case& c : cases) {
        FakeHttpTransport transport;
        HttpRequest request = get(c.url);
        request.headers = {{"X-First", "fine"}, c.header};
        auto response = send_checked(transport, request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().text, c.error);
        EXPECT_TRUE(transport.calls().empty());
    }
}

TEST(HttpsSend, LoopbackIsPlainAndNeverAsksForRevocation) {
    FakeHttpTransport transport;
    transport.script(answer(200));
    ASSERT_TRUE(send_checked(transport, get("http://127.0.0.1:8080/health")));
    const auto& sent = transport.calls()[0].request;
    EXPECT_FALSE(sent.secure);
    EXPECT_EQ(sent.port, 8080);
    EXPECT_FALSE(sent.check_revocation);
}

TEST(HttpsSend, StatusesAreAnswersNotErrors) {
    struct Case {
        std::uint32_t given;
        std::uint16_t status;
    };
    const Case cases[] = {{404, 404}, {500, 500}, {65535, 65535}, {65536, 0}};
    for (const Case& c : cases) {
        FakeHttpTransport transport;
        transport.script(answer(c.given));
        auto response = send_checked(transport, get("https://example.com/"));
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, c.status);
    }
}

TEST(HttpsSend, NamesTheFailedStepAndItsReason) {
    struct Case {
        HttpFailure failure;
        HttpStack stack;
        const char* text;
    };
    const Case cases[] = {
        {{HttpStep::Connecting, HttpFailureKind::TimedOut}, HttpStack::Curl,
         "connecting to the server failed: the server took too long to answer"},
        {{HttpStep::StartingConnection, HttpFailureKind::NameNotFound}, HttpStack::WinHttp,
         "starting the connection failed: the server's name could not be found"},
        {{HttpStep::Connecting, HttpFailureKind::CannotConnect}, HttpStack::Curl,
         "connecting to the server failed: the server could not be reached"},
        {{HttpStep::Receiving, HttpFailureKind::ConnectionLost}, HttpStack::Curl,
         "receiving the answer failed: the connection was lost"},
        {{HttpStep::WaitingForAnswer, HttpFailureKind::RedirectNotHttps}, HttpStack::WinHttp,
         "waiting for the answer failed: the server redirected to an address that is not HTTPS"},
        {{HttpStep::Connecting, HttpFailureKind::CertificateRejected}, HttpStack::WinHttp,
         "connecting to the server failed: the server's certificate was not accepted by Windows"},
        {{HttpStep::Connecting, HttpFailureKind::CertificateRejected}, HttpStack::Curl,
         "connecting to the server failed: the server's certificate was not accepted"},
        {{HttpStep::ChoosingTls, HttpFailureKind::Other, 12345}, HttpStack::WinHttp,
         "choosing the TLS version failed: Windows error 12345"},
        {{HttpStep::SettingTimeouts, HttpFailureKind::Other, 43}, HttpStack::Curl,
         "setting the timeouts failed: curl error 43"},
        {{HttpStep::PreparingRequest, HttpFailureKind::Other, 1}, HttpStack::Curl,
         "preparing the request failed: curl error 1"},
        {{HttpStep::SettingRedirects, HttpFailureKind::Other, 2}, HttpStack::Curl,
         "setting the redirect rule failed: curl error 2"},
        {{HttpStep::AskingForRevocation, HttpFailureKind::Other, 3}, HttpStack::WinHttp,
         "asking for the revocation check failed: Windows error 3"},
        {{HttpStep::ReadingStatus, HttpFailureKind::Other, 4}, HttpStack::WinHttp,
         "reading the status of the answer failed: Windows error 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(http_failure_text(c.failure, c.stack), c.text);

    // The stack's words reach the caller unchanged.
    FakeHttpTransport transport;
    transport.script(failure(HttpStep::Connecting, HttpFailureKind::CannotConnect));
    auto response = send_checked(transport, get("https://example.com/"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, "connecting to the server failed: the server could not be reached");
}

TEST(HttpsSendChecked, RetriesOnlyWhenRevocationAloneCouldNotBeChecked) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::size_t calls;
    };
    const Case cases[] = {
        {"revocation server unreachable", k_secure_revocation_unchecked, 2},
        {"revoked certificate", k_secure_revoked, 1},
        {"unreachable and revoked", k_secure_revocation_unchecked | k_secure_revoked, 1},
        {"unreachable and untrusted", k_secure_revocation_unchecked | k_secure_other, 1},
        {"untrusted certificate", k_secure_other, 1},
        {"no secure problem", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpTransport transport;
        transport.script(failure(HttpStep::Connecting, HttpFailureKind::CertificateRejected, c.flags));
        transport.script(answer(200, {"ok"}));
        auto response = send_checked(transport, get("https://example.com/"));
        ASSERT_EQ(transport.calls().size(), c.calls);
        EXPECT_TRUE(transport.calls()[0].request.check_revocation);
        if (c.calls == 2) {
            ASSERT_TRUE(response) << response.error().text;
            EXPECT_EQ(response->status, 200);
            EXPECT_FALSE(transport.calls()[1].request.check_revocation);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().text.rfind("connecting to the server failed: the server's certificate was not accepted", 0), 0u);
        }
    }
}

TEST(HttpsSendChecked, TheRetrysOwnFailureIsTheAnswer) {
    FakeHttpTransport transport;
    transport.script(failure(HttpStep::Connecting, HttpFailureKind::CertificateRejected, k_secure_revocation_unchecked));
    transport.script(failure(HttpStep::WaitingForAnswer, HttpFailureKind::TimedOut));
    auto response = send_checked(transport, get("https://example.com/"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, "waiting for the answer failed: the server took too long to answer");
    EXPECT_EQ(transport.calls().size(), 2u);
}

Result<std::string> body_of(FakeHttpOutcome outcome, std::size_t limit, std::chrono::milliseconds deadline) {
    FakeHttpTransport transport;
    transport.script(std::move(outcome));
    auto response = send_checked(transport, get("https://example.com/"));
    if (!response) return std::unexpected(response.error());
    return read_body(*response, limit, deadline);
}

TEST(HttpsReadBody, KeepsToTheLimitAndTheDeadline) {
    FakeHttpOutcome slow = answer(200, {"abc", "def"});
    slow.pause_before_piece = 20ms;
    FakeHttpOutcome cut = answer(200, {"abc"});
    cut.read_failure = HttpFailure{HttpStep::Receiving, HttpFailureKind::ConnectionLost};
    struct Case {
        const char* what;
        FakeHttpOutcome outcome;
        std::size_t limit;
        std::chrono::milliseconds deadline;
        Result<std::string> expected;
    };
    const Case cases[] = {
        {"exactly the limit", answer(200, {"12345", "67890"}), 10, 10s, std::string("1234567890")},
        {"one byte over", answer(200, {"12345", "678901"}), 10, 10s, fail("the answer is too large")},
        {"larger than a chunk", answer(200, {std::string(20000, 'x')}), 20000, 10s, std::string(20000, 'x')},
        {"an empty body", answer(200), 0, 10s, std::string()},
        {"past the deadline", slow, 100, 5ms, fail("the answer took too long")},
        {"cut short", cut, 100, 10s, fail("receiving the answer failed: the connection was lost")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body_of(c.outcome, c.limit, c.deadline), c.expected) << c.what;
    }
}

TEST(HttpsReadChunk, FillsSmallerBuffersPieceByPiece) {
    FakeHttpTransport transport;
    transport.script(answer(200, {std::string(10000, 'a')}));
    auto response = send_checked(transport, get("https://example.com/"));
    ASSERT_TRUE(response);
    std::vector<std::size_t> sizes;
    char buffer[4096];
    for (;;) {
        auto got = read_chunk(*response, buffer);
        ASSERT_TRUE(got);
        sizes.push_back(*got);
        if (*got == 0) break;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1808, 0}));
}

TEST(HttpsPostForm, PostsTheFormWithOneTimeOutAndABoundedAnswer) {
    FakeHttpTransport transport;
    transport.script(answer(400, {R"({"error":"invalid_grant"})"}));
    auto reply = post_form(transport, "https://oauth2.example.com/token", "grant_type=x&assertion=y", 10s);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, R"({"error":"invalid_grant"})");
    const FakeHttpCall& call = transport.calls().at(0);
    EXPECT_EQ(call.request.method, "POST");
    EXPECT_EQ(call.request.header_block, "Content-Type: application/x-www-form-urlencoded\r\n");
    EXPECT_EQ(call.body, "grant_type=x&assertion=y");
    EXPECT_EQ(call.request.connect_timeout_ms, 10000u);
    EXPECT_EQ(call.request.answer_timeout_ms, 10000u);
    EXPECT_TRUE(call.request.check_revocation);

    transport.script(answer(200, {std::string(65536, 'x'), "y"}));
    auto large = post_form(transport, "https://oauth2.example.com/token", "a=b", 10s);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().text, "the answer is too large");
}

TEST(HttpsPostForm, RefusesAnythingButHttps) {
    for (const char* url : {"http://localhost:8080/token", "ftp://example.com/", "HTTPS://example.com/"}) {
        FakeHttpTransport transport;
        auto reply = post_form(transport, url, "a=b", 10s);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().text, std::string(url) + " is not an HTTPS address");
        EXPECT_TRUE(transport.calls().empty());
    }
}

}  // namespace
}  // namespace orlato
