// HTTP requests on Linux through libcurl's multi interface, one easy handle
// (and so one connection) per request. The multi interface lets the body be
// pulled piece by piece: the write callback keeps at most a small buffer and
// pauses the transfer when it is full, and each read() drives curl only
// until it has bytes for the caller.
//
// The answer time-out is kept here rather than by curl: WinHTTP's receive
// time-out bounds each wait for answer bytes, while curl offers only a time
// limit for the whole transfer (too strict for downloads) or a low-speed
// limit counted in whole seconds. So the transport watches the bytes going
// out and coming in and fails when none moved for the answer time-out, once
// the connection (and TLS) is up; before that curl's connect time-out rules.

#include "platform/linux/curl/http_transport_linux.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orlato {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes kept for the reader before the transfer is paused.
constexpr std::size_t k_buffer_limit = 64 * 1024;

void ensure_curl_ready() {
    // curl_global_init is not safe to call from two threads at once on every
    // build of libcurl, so it runs exactly once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

HttpFailureKind failure_kind(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpFailureKind::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST: return HttpFailureKind::NameNotFound;
        case CURLE_COULDNT_CONNECT: return HttpFailureKind::CannotConnect;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return HttpFailureKind::ConnectionLost;
        // The first address is always http or https, both allowed; only a
        // redirect can lead to a scheme curl was told to refuse.
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpFailureKind::RedirectNotHttps;
        case CURLE_TOO_MANY_REDIRECTS: return HttpFailureKind::TooManyRedirects;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE: return HttpFailureKind::CertificateRejected;
        default: return HttpFailureKind::Other;
    }
}

HttpFailure failure_of(HttpStep step, CURLcode code) {
    HttpFailure failure{step, failure_kind(code), static_cast<std::int64_t>(code), 0};
    if (failure.kind == HttpFailureKind::CertificateRejected) failure.secure_flags = k_secure_other;
    return failure;
}

// One request: its handles, the answer bytes not yet read, and what the
// callbacks saw. Owned by the HttpAnswer once open() has returned.
class CurlRequest : public HttpAnswer {
public:
    ~CurlRequest() override {
        if (m_multi != nullptr && m_easy != nullptr) curl_multi_remove_handle(m_multi, m_easy);
        if (m_easy != nullptr) curl_easy_cleanup(m_easy);
        if (m_multi != nullptr) curl_multi_cleanup(m_multi);
        curl_slist_free_all(m_headers);
    }

    std::optional<HttpFailure> start(const HttpTransportRequest& request, const std::string& ca_file);
    std::optional<HttpFailure> wait_for_status();
    std::uint32_t status() const { return m_status; }

    std::expected<std::size_t, HttpFailure> read(std::span<char> buffer) override;

private:
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static int on_progress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);

    // Lets curl work once and waits a little for the sockets. A failure is
    // the answer time-out having passed without bytes moving.
    std::optional<HttpFailure> pump(HttpStep step);
    bool connection_up();
    HttpStep failed_step() const;

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    bool m_secure = true;
    bool m_follow = false;
    std::chrono::milliseconds m_answer_timeout{1};

    std::string m_pending;
    std::size_t m_pending_at = 0;
    bool m_paused = false;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    bool m_final_headers = false;
    bool m_block_has_location = false;
    bool m_connected = false;
    std::uint32_t m_status = 0;
    curl_off_t m_seen_down = 0;
    curl_off_t m_seen_up = 0;
    Clock::time_point m_last_progress = Clock::now();
};

std::optional<HttpFailure> CurlRequest::start(const HttpTransportRequest& request, const std::string& ca_file) {
    m_secure = request.secure;
    m_follow = request.secure;
    m_answer_timeout = std::chrono::milliseconds(request.answer_timeout_ms);
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    if (m_multi == nullptr || m_easy == nullptr) {
        return HttpFailure{HttpStep::StartingConnection, HttpFailureKind::Other, CURLE_OUT_OF_MEMORY};
    }
    auto set = [this](CURLoption option, auto value) { return curl_easy_setopt(m_easy, option, value); };
    CURLcode code = CURLE_OK;
    // The proxy comes from the environment (curl's default), as the
    // automatic proxy setting does on Windows; the loopback server is
    // never reached through one.
    if ((code = set(CURLOPT_USERAGENT, request.user_agent.c_str())) || (code = set(CURLOPT_NOSIGNAL, 1L)) ||
        (!request.secure && (code = set(CURLOPT_NOPROXY, "localhost,127.0.0.1")))) {
        return failure_of(HttpStep::StartingConnection, code);
    }
    if ((code = set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)))) {
        return failure_of(HttpStep::ChoosingTls, code);
    }
    if (!ca_file.empty() && (code = set(CURLOPT_CAINFO, ca_file.c_str()))) {
        return failure_of(HttpStep::ChoosingTls, code);
    }
    if ((code = set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms)))) {
        return failure_of(HttpStep::SettingTimeouts, code);
    }
    const std::string url = std::string(request.secure ? "https://" : "http://") + request.host + ":" +
                            std::to_string(request.port) + request.path;
    if ((code = set(CURLOPT_URL, url.c_str())) || (code = set(CURLOPT_PROTOCOLS_STR, "https,http"))) {
        return failure_of(HttpStep::PreparingRequest, code);
    }
    if ((code = set(CURLOPT_FOLLOWLOCATION, m_follow ? 1L : 0L)) || (code = set(CURLOPT_MAXREDIRS, 10L)) ||
        (code = set(CURLOPT_REDIR_PROTOCOLS_STR, "https"))) {
        return failure_of(HttpStep::SettingRedirects, code);
    }
    // The header block as the client built it, one line each. curl would
    // add a form content type to every POST and an Expect header to large
    // ones; empty values remove both, so exactly the client's headers go out.
    std::string_view block = request.header_block;
    bool has_content_type = false;
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string line(block.substr(0, end));
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
        if (line.empty()) continue;
        has_content_type = has_content_type || starts_with_ci(line, "content-type:");
        m_headers = curl_slist_append(m_headers, line.c_str());
    }
    if (!has_content_type) m_headers = curl_slist_append(m_headers, "Content-Type:");
    m_headers = curl_slist_append(m_headers, "Expect:");
    if ((code = set(CURLOPT_HTTPHEADER, m_headers)) || (code = set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L))) {
        return failure_of(HttpStep::PreparingRequest, code);
    }
    if (request.method == "POST") {
        // The body is copied: curl may still be sending it after open()
        // returns, when the borrowed bytes are gone.
        if ((code = set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()))) ||
            (code = set(CURLOPT_COPYPOSTFIELDS, request.body.empty() ? "" : request.body.data()))) {
            return failure_of(HttpStep::PreparingRequest, code);
        }
    } else if ((code = set(CURLOPT_HTTPGET, 1L))) {
        return failure_of(HttpStep::PreparingRequest, code);
    }
    if ((code = set(CURLOPT_WRITEFUNCTION, &CurlRequest::on_body)) || (code = set(CURLOPT_WRITEDATA, this)) ||
        (code = set(CURLOPT_HEADERFUNCTION, &CurlRequest::on_header)) || (code = set(CURLOPT_HEADERDATA, this)) ||
        (code = set(CURLOPT_XFERINFOFUNCTION, &CurlRequest::on_progress)) || (code = set(CURLOPT_XFERINFODATA, this)) ||
        (code = set(CURLOPT_NOPROGRESS, 0L))) {
        return failure_of(HttpStep::PreparingRequest, code);
    }
    // Revocation: curl on OpenSSL fetches no revocation lists and asks no
    // OCSP responder, so request.check_revocation has nothing to turn on
    // here, and no revocation flag is ever reported.
    if (CURLMcode added = curl_multi_add_handle(m_multi, m_easy); added != CURLM_OK) {
        return HttpFailure{HttpStep::Connecting, HttpFailureKind::Other, static_cast<std::int64_t>(added)};
    }
    m_last_progress = Clock::now();
    return std::nullopt;
}

bool CurlRequest::connection_up() {
    if (!m_connected) {
        curl_off_t at = 0;
        curl_easy_getinfo(m_easy, m_secure ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &at);
        if (at > 0) {
            m_connected = true;
            m_last_progress = Clock::now();
        }
    }
    return m_connected;
}

HttpStep CurlRequest::failed_step() const {
    if (failure_kind(m_result) == HttpFailureKind::RedirectNotHttps) return HttpStep::WaitingForAnswer;
    if (m_result == CURLE_URL_MALFORMAT) return HttpStep::PreparingRequest;
    return m_connected ? HttpStep::WaitingForAnswer : HttpStep::Connecting;
}

std::optional<HttpFailure> CurlRequest::pump(HttpStep step) {
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_done = true;
            m_result = message->data.result;
            connection_up();
        }
    }
    if (m_done || m_paused) return std::nullopt;
    const auto now = Clock::now();
    if (connection_up() && now - m_last_progress > m_answer_timeout) {
        return HttpFailure{step, HttpFailureKind::TimedOut, CURLE_OPERATION_TIMEDOUT, 0};
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_answer_timeout - (now - m_last_progress));
    wait = std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(200));
    curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    return std::nullopt;
}

std::optional<HttpFailure> CurlRequest::wait_for_status() {
    while (!m_final_headers && !m_done) {
        if (auto failure = pump(connection_up() ? HttpStep::WaitingForAnswer : HttpStep::Connecting)) return failure;
    }
    if (m_done && m_result != CURLE_OK && !m_final_headers) return failure_of(failed_step(), m_result);
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_status = static_cast<std::uint32_t>(std::max(status, 0L));
    return std::nullopt;
}

std::expected<std::size_t, HttpFailure> CurlRequest::read(std::span<char> buffer) {
    while (m_pending_at == m_pending.size()) {
        if (m_done) {
            if (m_result != CURLE_OK) return std::unexpected(failure_of(HttpStep::Receiving, m_result));
            return 0;
        }
        if (m_paused) {
            m_paused = false;
            m_last_progress = Clock::now();
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
            continue;
        }
        if (auto failure = pump(HttpStep::Receiving)) return std::unexpected(*failure);
    }
    const std::size_t count = std::min(buffer.size(), m_pending.size() - m_pending_at);
    std::memcpy(buffer.data(), m_pending.data() + m_pending_at, count);
    m_pending_at += count;
    if (m_pending_at == m_pending.size()) {
        m_pending.clear();
        m_pending_at = 0;
    }
    return count;
}

std::size_t CurlRequest::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    // Body bytes come only for the answer that is passed on: curl drops the
    // bodies of the redirects it follows.
    request->m_final_headers = true;
    if (request->m_pending.size() - request->m_pending_at >= k_buffer_limit) {
        request->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    request->m_pending.append(data, size * count);
    request->m_last_progress = Clock::now();
    return size * count;
}

std::size_t CurlRequest::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    const std::string_view line(data, size * count);
    request->m_last_progress = Clock::now();
    if (starts_with_ci(line, "location:")) request->m_block_has_location = true;
    if (line == "\r\n" || line == "\n") {
        // The end of one header block. It is the answer's own unless it is
        // an interim 1xx or a redirect that curl is about to follow.
        long status = 0;
        curl_easy_getinfo(request->m_easy, CURLINFO_RESPONSE_CODE, &status);
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const bool followed = request->m_follow && redirect && request->m_block_has_location;
        if (status >= 200 && !followed) request->m_final_headers = true;
        request->m_block_has_location = false;
    }
    return size * count;
}

int CurlRequest::on_progress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* request = static_cast<CurlRequest*>(self);
    if (down != request->m_seen_down || up != request->m_seen_up) {
        request->m_seen_down = down;
        request->m_seen_up = up;
        request->m_last_progress = Clock::now();
    }
    return 0;
}

class CurlTransport : public HttpTransport {
public:
    explicit CurlTransport(std::string ca_file) : m_ca_file(std::move(ca_file)) {}

    std::expected<HttpOpened, HttpFailure> open(const HttpTransportRequest& request) override {
        ensure_curl_ready();
        auto curl_request = std::make_unique<CurlRequest>();
        if (auto failure = curl_request->start(request, m_ca_file)) return std::unexpected(*failure);
        if (auto failure = curl_request->wait_for_status()) return std::unexpected(*failure);
        HttpOpened opened;
        opened.status = curl_request->status();
        opened.answer = std::move(curl_request);
        return opened;
    }

private:
    std::string m_ca_file;
};

}  // namespace

HttpStack http_stack() {
    return HttpStack::Curl;
}

HttpTransport& system_http_transport() {
    static CurlTransport transport{std::string()};
    return transport;
}

std::unique_ptr<HttpTransport> curl_transport_trusting(std::filesystem::path ca_file) {
    return std::make_unique<CurlTransport>(ca_file.string());
}

}  // namespace orlato
