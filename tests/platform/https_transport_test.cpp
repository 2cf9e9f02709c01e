// The HTTPS client through the system's real transport (libcurl, WinHTTP)
// against our loopback server (tests/programs/https_server), which makes a
// CA and certificates for localhost and 127.0.0.1 at start-up; the transport
// trusts that CA through the tests' seam. Covers what only a real stack
// shows: ranges, answers cut short or too long, redirects, stalls,
// certificates, the bytes that reach the server, and (on Linux) the same
// file as curl itself reads it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/net/https_client.h"
#include "support/https_server_fixture.h"
#include "support/test_system.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i % 256) * 7 + 3) % 256);
    return bytes;
}

class HttpsTransport : public testing_support::HttpsServerFixture {
protected:
    static std::string https(std::string_view path, std::string_view host = "localhost") {
        return "https://" + std::string(host) + ":" + std::to_string(s_server->https_port()) + std::string(path);
    }
    static std::string http(std::string_view path) {
        return "http://127.0.0.1:" + std::to_string(s_server->http_port()) + std::string(path);
    }
    static HttpRequest request(std::string url, std::chrono::milliseconds answer_timeout = 5s) {
        HttpRequest request;
        request.url = std::move(url);
        request.connect_timeout = 5s;
        request.answer_timeout = answer_timeout;
        return request;
    }
    // The status and body, or the error of sending or reading.
    Result<std::pair<int, std::string>> fetch(const HttpRequest& request, std::size_t limit = 1 << 20) {
        auto response = send_checked(*m_transport, request);
        if (!response) return std::unexpected(response.error());
        auto body = read_body(*response, limit, 10s);
        if (!body) return std::unexpected(body.error());
        return std::pair<int, std::string>(response->status, std::move(*body));
    }
};

TEST_F(HttpsTransport, AnswersComeBackWithTheirStatusAndBytes) {
    HttpRequest ranged = request(https("/file"));
    ranged.headers = {{"Range", "bytes=299000-"}};
    struct Case {
        const char* what;
        HttpRequest request;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"by name", request(https("/sized/10")), 200, pattern(10)},
        {"by address", request(https("/sized/10", "127.0.0.1")), 200, pattern(10)},
        {"a range", ranged, 206, pattern(300000).substr(299000)},
        {"not found", request(https("/status/404")), 404, ""},
        {"server error", request(https("/status/500")), 500, ""},
        // Bytes beyond the announced length are not part of the answer.
        {"more than announced", request(https("/excess")), 200, "0123456789"},
        {"redirect within HTTPS", request(https("/redirect-https")), 200, pattern(10)},
        {"plain loopback", request(http("/sized/5")), 200, pattern(5)},
        // A plain loopback request follows no redirect at all.
        {"plain loopback redirect", request(http("/redirect-https")), 302, "moved"},
    };
    for (const Case& c : cases) {
        auto got = fetch(c.request);
        ASSERT_TRUE(got) << c.what << ": " << got.error().text;
        EXPECT_EQ(got->first, c.status) << c.what;
        EXPECT_EQ(got->second, c.body) << c.what;
    }
}

TEST_F(HttpsTransport, FailuresAreNamedByStepAndReason) {
    const bool curl = http_stack() == HttpStack::Curl;
    const std::string untrusted = "https://localhost:" + std::to_string(s_server->untrusted_port()) + "/sized/10";
    // Each case has the words of the client's reasons and, where Wine's
    // WinHTTP departs from Windows, what Wine 8 gives instead (measured):
    // every certificate failure is 12157, a stalled body fails with the
    // socket's 10060, and the answer time-out is not kept while waiting for
    // the status, so the request waits until the server gives up (12152).
    struct Case {
        const char* what;
        HttpRequest request;
        std::string error;
        const char* under_wine;
    };
    const Case cases[] = {
        {"redirect to plain HTTP", request(https("/redirect-http")),
         "waiting for the answer failed: the server redirected to an address that is not HTTPS", nullptr},
        {"cut short", request(https("/cut")), "receiving the answer failed: the connection was lost", nullptr},
        {"no answer", request(https("/stall"), 300ms),
         "waiting for the answer failed: the server took too long to answer",
         "waiting for the answer failed: Windows error 12152"},
        {"body stalls", request(https("/stall-body"), 300ms),
         "receiving the answer failed: the server took too long to answer",
         "receiving the answer failed: Windows error 10060"},
        {"untrusted certificate", request(untrusted),
         curl ? "connecting to the server failed: the server's certificate was not accepted"
              : "connecting to the server failed: the server's certificate was not accepted by Windows",
         "connecting to the server failed: Windows error 12157"},
        {"nobody listening", request("https://127.0.0.1:1/"),
         "connecting to the server failed: the server could not be reached", nullptr},
        // A redirect loop ends after ten hops.
        {"redirect loop", request(https("/redirect-loop")),
         "waiting for the answer failed: the server redirected too many times", nullptr},
        // The .invalid domain never resolves.
        {"unknown name", request("https://orlato-test.invalid/"),
         "connecting to the server failed: the server's name could not be found", nullptr},
    };
    for (const Case& c : cases) {
        auto response = send_checked(*m_transport, c.request);
        Result<std::string> body = response ? read_body(*response, 1 << 20, 10s) : std::unexpected(response.error());
        ASSERT_FALSE(body) << c.what;
        if (!curl && c.under_wine != nullptr && body.error().text == c.under_wine) continue;
        EXPECT_EQ(body.error().text, c.error) << c.what;
    }
}

// A server that sends header lines without end is cut off at the system's
// limit on their size, long before the answer time-out: curl stops at
// 300 KB and reports a failed receive; Windows fails with
// ERROR_WINHTTP_HEADER_SIZE_OVERFLOW. Wine 8's WinHTTP (measured) stops
// reading at its limit and hands back status 200 with an empty body.
TEST_F(HttpsTransport, HeaderLinesWithoutEndAreCutOff) {
    const auto started = std::chrono::steady_clock::now();
    auto response = send_checked(*m_transport, request(https("/endless-headers"), 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "the client read headers until the server gave up";
    if (test::running_under_wine() && response) {
        EXPECT_EQ(response->status, 200);
        auto body = read_body(*response, 1 << 20, 10s);
        ASSERT_TRUE(body) << body.error().text;
        EXPECT_EQ(*body, "");
        return;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, http_stack() == HttpStack::Curl
                                         ? "waiting for the answer failed: the connection was lost"
                                         : "waiting for the answer failed: the server's answer has too many headers");
}

TEST_F(HttpsTransport, ARevokedCertificateIsRefusedWhereTheSystemChecks) {
    if (http_stack() == HttpStack::Curl) GTEST_SKIP() << "curl on OpenSSL checks no revocation";
    const std::string revoked = "https://localhost:" + std::to_string(s_server->revoked_port()) + "/sized/10";
    // Without the check the certificate is fine: only its revocation fails it.
    ASSERT_TRUE(send(*m_transport, request(revoked), RevocationCheck::Off));
    auto response = send_checked(*m_transport, request(revoked));
    ASSERT_FALSE(response);
    // Wine gives 12157 for every certificate failure (measured).
    if (response.error().text == "connecting to the server failed: Windows error 12157") return;
    EXPECT_EQ(response.error().text,
              "connecting to the server failed: the server's certificate was not accepted by Windows");
}

TEST_F(HttpsTransport, TheServerSeesExactlyTheClientsRequest) {
    HttpRequest post = request(https("/echo?x=1#not-sent"));
    post.body = {HttpBody::Kind::Json, R"({"text":"hello"})"};
    post.headers = {{"Authorization", "Bearer abc"}};
    auto got = fetch(post);
    ASSERT_TRUE(got) << got.error().text;
    auto echo = nlohmann::json::parse(got->second);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["path"], "/echo?x=1");
    EXPECT_EQ(echo["body"], R"({"text":"hello"})");
    EXPECT_EQ(echo["headers"]["content-type"], "application/json");
    EXPECT_EQ(echo["headers"]["authorization"], "Bearer abc");
    EXPECT_EQ(echo["headers"]["user-agent"], "orlato/0.6.5");
    EXPECT_FALSE(echo["headers"].contains("expect"));

    // An empty JSON body is still a POST, and carries no content type.
    HttpRequest empty = request(https("/echo"));
    empty.body = {HttpBody::Kind::Json, ""};
    got = fetch(empty);
    ASSERT_TRUE(got) << got.error().text;
    echo = nlohmann::json::parse(got->second);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_FALSE(echo["headers"].contains("content-type"));
}

TEST_F(HttpsTransport, FormsArePostedAndTheirAnswersBounded) {
    auto reply = post_form(*m_transport, https("/echo"), "grant_type=a%20b&x=1", 5s);
    ASSERT_TRUE(reply) << reply.error().text;
    auto echo = nlohmann::json::parse(reply->body);
    EXPECT_EQ(echo["body"], "grant_type=a%20b&x=1");
    EXPECT_EQ(echo["headers"]["content-type"], "application/x-www-form-urlencoded");

    auto at_limit = post_form(*m_transport, https("/sized/65536"), "", 5s);
    ASSERT_TRUE(at_limit) << at_limit.error().text;
    EXPECT_EQ(at_limit->body, pattern(65536));
    auto over = post_form(*m_transport, https("/sized/65537"), "", 5s);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text, "the answer is too large");
}

TEST_F(HttpsTransport, StreamsAFileInChunksByteForByte) {
    auto response = send_checked(*m_transport, request(https("/file")));
    ASSERT_TRUE(response) << response.error().text;
    std::string streamed;
    char buffer[k_http_chunk];
    for (;;) {
        auto got = read_chunk(*response, buffer);
        ASSERT_TRUE(got) << got.error().text;
        if (*got == 0) break;
        streamed.append(buffer, *got);
    }

    EXPECT_EQ(streamed, pattern(300000));
#ifndef _WIN32
    const fs::path copy = s_server->folder() / "curl-copy";
    const std::string command = "curl -s --cacert '" + (s_server->folder() / "ca.pem").string() + "' -o '" +
                                copy.string() + "' " + https("/file");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(copy, std::ios::binary);
    const std::string by_curl{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(streamed, by_curl);
#endif
}

}  // namespace
}  // namespace orlato
