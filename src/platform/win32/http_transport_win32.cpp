// HTTP requests on Windows through WinHTTP, synchronously: each request opens
// its own session, connection and request handle, and the answer closes them
// in the reverse order when it goes.
//
// Observed under Wine 8: every certificate failure comes back as 12157 (the
// secure channel error) rather than 12175, and the secure-failure callback
// never fires, so the revocation retry can only be seen on real Windows;
// Wine speaks TLS 1.2 at most but accepts the TLS 1.2 | 1.3 set.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>

#include "base/unicode.h"
#include "platform/http_transport.h"

namespace orlato {

namespace {

HttpFailureKind failure_kind(DWORD error) {
    switch (error) {
        case ERROR_WINHTTP_TIMEOUT: return HttpFailureKind::TimedOut;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpFailureKind::NameNotFound;
        case ERROR_WINHTTP_CANNOT_CONNECT: return HttpFailureKind::CannotConnect;
        case ERROR_WINHTTP_CONNECTION_ERROR: return HttpFailureKind::ConnectionLost;
        case ERROR_WINHTTP_REDIRECT_FAILED: return HttpFailureKind::RedirectNotHttps;
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return HttpFailureKind::HeadersTooLarge;
        case ERROR_WINHTTP_SECURE_FAILURE: return HttpFailureKind::CertificateRejected;
        default: return HttpFailureKind::Other;
    }
}

HttpFailure last_failure(HttpStep step, std::uint32_t secure_flags = 0) {
    const DWORD error = GetLastError();
    return HttpFailure{step, failure_kind(error), static_cast<std::int64_t>(error), secure_flags};
}

// WinHTTP follows at most this many redirects (its default, set anyway so
// that the count below means what it says).
constexpr DWORD k_max_redirects = 10;

// What the status callback sees while a request is sent: the secure-channel
// problems, sorted into the port's flags, and the redirects followed.
// WinHTTP reports a redirect loop with the same error as a redirect to plain
// HTTP (ERROR_WINHTTP_REDIRECT_FAILED); the count tells the two apart.
struct SendWatch {
    std::uint32_t secure_flags = 0;
    DWORD redirects = 0;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    if (context == 0) return;
    auto* watch = reinterpret_cast<SendWatch*>(context);
    if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
        ++watch->redirects;
        return;
    }
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || information == nullptr) return;
    const DWORD reported = *static_cast<const DWORD*>(information);
    if (reported & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) watch->secure_flags |= k_secure_revocation_unchecked;
    if (reported & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) watch->secure_flags |= k_secure_revoked;
    if (reported & ~static_cast<DWORD>(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED |
                                       WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED)) {
        watch->secure_flags |= k_secure_other;
    }
}

class WinHttpRequest : public HttpAnswer {
public:
    ~WinHttpRequest() override {
        if (m_request != nullptr) WinHttpCloseHandle(m_request);
        if (m_connection != nullptr) WinHttpCloseHandle(m_connection);
        if (m_session != nullptr) WinHttpCloseHandle(m_session);
    }

    std::expected<std::uint32_t, HttpFailure> send(const HttpTransportRequest& request);

    std::expected<std::size_t, HttpFailure> read(std::span<char> buffer) override {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF));
        if (!WinHttpReadData(m_request, buffer.data(), wanted, &got)) {
            return std::unexpected(last_failure(HttpStep::Receiving));
        }
        m_received += got;
        // Observed under Wine 8: a server that closes the connection before
        // the announced length ends the body as if it were complete. Such
        // an answer is reported as the lost connection it is, as curl does.
        if (got == 0 && wanted > 0) {
            // Read as text: Wine 8 does not answer WINHTTP_QUERY_FLAG_NUMBER64,
            // and a 32-bit number would cut lengths above 4 GiB.
            wchar_t text[32] = {};
            DWORD size = sizeof text;
            std::uint64_t announced = 0;
            if (WinHttpQueryHeaders(m_request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text,
                                    &size, WINHTTP_NO_HEADER_INDEX)) {
                for (const wchar_t* c = text; *c >= L'0' && *c <= L'9'; ++c) announced = announced * 10 + (*c - L'0');
            }
            if (m_received < announced) {
                return std::unexpected(HttpFailure{HttpStep::Receiving, HttpFailureKind::ConnectionLost,
                                                   ERROR_WINHTTP_CONNECTION_ERROR, 0});
            }
        }
        return static_cast<std::size_t>(got);
    }

private:
    HINTERNET m_session = nullptr;
    HINTERNET m_connection = nullptr;
    HINTERNET m_request = nullptr;
    SendWatch m_watch;
    std::uint64_t m_received = 0;
};

std::expected<std::uint32_t, HttpFailure> WinHttpRequest::send(const HttpTransportRequest& request) {
    const std::u16string user_agent = utf8_to_utf16(request.user_agent);
    m_session = WinHttpOpen(reinterpret_cast<const wchar_t*>(user_agent.c_str()),
                            WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (m_session == nullptr) return std::unexpected(last_failure(HttpStep::StartingConnection));

    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(m_session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        // Windows 10 before 1903 knows no TLS 1.3 and refuses the whole set.
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(m_session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
            return std::unexpected(last_failure(HttpStep::ChoosingTls));
        }
    }

    const int connect_ms = static_cast<int>(request.connect_timeout_ms);
    const int answer_ms = static_cast<int>(request.answer_timeout_ms);
    if (!WinHttpSetTimeouts(m_session, connect_ms, connect_ms, answer_ms, answer_ms)) {
        return std::unexpected(last_failure(HttpStep::SettingTimeouts));
    }

    const std::u16string host = utf8_to_utf16(request.host);
    m_connection = WinHttpConnect(m_session, reinterpret_cast<const wchar_t*>(host.c_str()), request.port, 0);
    if (m_connection == nullptr) return std::unexpected(last_failure(HttpStep::StartingConnection));

    const std::u16string method = utf8_to_utf16(request.method);
    const std::u16string path = utf8_to_utf16(request.path);
    m_request = WinHttpOpenRequest(m_connection, reinterpret_cast<const wchar_t*>(method.c_str()),
                                   reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, request.secure ? WINHTTP_FLAG_SECURE : 0);
    if (m_request == nullptr) return std::unexpected(last_failure(HttpStep::PreparingRequest));

    DWORD policy = request.secure ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                  : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD most = k_max_redirects;
    if (!WinHttpSetOption(m_request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) ||
        !WinHttpSetOption(m_request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most, sizeof most)) {
        return std::unexpected(last_failure(HttpStep::SettingRedirects));
    }

    if (request.secure) {
        if (request.check_revocation) {
            DWORD feature = WINHTTP_ENABLE_SSL_REVOCATION;
            if (!WinHttpSetOption(m_request, WINHTTP_OPTION_ENABLE_FEATURE, &feature, sizeof feature)) {
                return std::unexpected(last_failure(HttpStep::AskingForRevocation));
            }
        }
        WinHttpSetStatusCallback(m_request, &on_status,
                                 WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_REDIRECT, 0);
    }

    const std::u16string headers = utf8_to_utf16(request.header_block);
    const DWORD body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(m_request,
                            headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS
                                            : reinterpret_cast<const wchar_t*>(headers.c_str()),
                            static_cast<DWORD>(headers.size()),
                            body_size == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
                            body_size, body_size, reinterpret_cast<DWORD_PTR>(&m_watch))) {
        return std::unexpected(last_failure(HttpStep::Connecting, m_watch.secure_flags));
    }
    if (!WinHttpReceiveResponse(m_request, nullptr)) {
        HttpFailure failure = last_failure(HttpStep::WaitingForAnswer, m_watch.secure_flags);
        if (failure.kind == HttpFailureKind::RedirectNotHttps && m_watch.redirects >= k_max_redirects)
            failure.kind = HttpFailureKind::TooManyRedirects;
        return std::unexpected(failure);
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(m_request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::unexpected(last_failure(HttpStep::ReadingStatus));
    }
    return static_cast<std::uint32_t>(status);
}

class WinHttpTransport : public HttpTransport {
public:
    std::expected<HttpOpened, HttpFailure> open(const HttpTransportRequest& request) override {
        auto sent = std::make_unique<WinHttpRequest>();
        auto status = sent->send(request);
        if (!status) return std::unexpected(status.error());
        HttpOpened opened;
        opened.status = *status;
        opened.answer = std::move(sent);
        return opened;
    }
};

}  // namespace

HttpStack http_stack() {
    return HttpStack::WinHttp;
}

HttpTransport& system_http_transport() {
    static WinHttpTransport transport;
    return transport;
}

}  // namespace orlato
