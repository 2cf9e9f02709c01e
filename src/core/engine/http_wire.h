#pragma once
// The small parts of HTTP/1.1 that the local engine servers and their client
// speak, as pure functions over bytes: no sockets here. The servers of ours
// (test stand-ins and the pocketsphinx server) read requests with
// HttpRequestReader and answer with http_response; the engine client splits
// the bytes a server sent until it closed the connection with
// parse_http_reply.
//
// Every function may be called from any thread; a reader object belongs to
// one thread at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orlato {

struct HttpHeader {
    std::string name;
    std::string value;
};

// Bounds that keep a misbehaving peer from making a reader hold unbounded
// memory. The body bound applies to the decoded body.
struct HttpLimits {
    std::size_t max_head = 64 * 1024;
    std::size_t max_body = 256 * 1024 * 1024;
};

// Reads one request, fed in pieces as they arrive. After Done, the request's
// parts are available; bytes after the end of the request are ignored (one
// request per connection). After Bad, error() says why and further feeding
// changes nothing.
class HttpRequestReader {
public:
    enum class Progress { Done, NeedMore, Bad };

    explicit HttpRequestReader(HttpLimits limits = {}) : m_limits(limits) {}

    Progress feed(std::string_view bytes);
    // True once the request line and headers have been read whole (also when
    // the request then turned out bad).
    bool head_read() const { return m_stage != Stage::Head; }

    const std::string& method() const { return m_method; }
    const std::string& target() const { return m_target; }
    const std::vector<HttpHeader>& headers() const { return m_headers; }
    // The value of the first header of that name, compared without regard to
    // ASCII case; nothing when absent.
    std::optional<std::string_view> header(std::string_view name) const;
    // The body with any chunked framing removed.
    const std::string& body() const { return m_body; }
    const std::string& error() const { return m_error; }

private:
    enum class Stage { Head, Body, Chunked, Done, Bad };

    Progress bad(std::string why);
    Progress parse_head(std::string_view head);
    Progress continue_body();
    Progress continue_chunked();

    HttpLimits m_limits;
    Stage m_stage = Stage::Head;
    std::string m_buffer;      // bytes not yet consumed
    std::size_t m_scan = 0;    // where the search for the blank line resumes
    std::size_t m_body_length = 0;
    std::string m_method;
    std::string m_target;
    std::vector<HttpHeader> m_headers;
    std::string m_body;
    std::string m_error;
};

// One part of a multipart/form-data body. Fields have an empty filename and
// content type unless the sender gave them.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string data;
};

// Splits a multipart/form-data body by the boundary named in the value of its
// Content-Type header. Errors: "not a multipart form" when the type or the
// boundary is missing, "the form is cut short" when the closing boundary is
// missing, "a form part has no name" for a part without a name.
Result<std::vector<FormPart>> parse_form_data(std::string_view content_type_header, std::string_view body);

// A complete response for a server that closes the connection after it:
// status line, Content-Type, Content-Length, "Connection: close", blank line,
// body.
std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body);

struct HttpReply {
    int status = 0;
    std::string body;
};

// Splits the bytes a server sent before closing the connection into the
// status and the body, decoding a chunked body. Error "not an HTTP reply" when
// there is no blank line after the head or the head's second word is not a
// status number up to 65535.
Result<HttpReply> parse_http_reply(std::string_view raw);

// The lenient decoding the client applies: each chunk's size line is read up
// to CR LF, the part before any ";" is taken as a hexadecimal size, and a size
// of 0 or a malformed line ends the body. A last chunk cut short keeps what
// arrived.
std::string decode_chunked_lenient(std::string_view body);

}  // namespace orlato
