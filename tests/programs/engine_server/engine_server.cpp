// A stand-in for the speech servers the engine runner starts. It takes the
// same arguments as whisper-server ("-m", "--host", "--port", "-t", "-dev" or
// "-ng") and llama-server (those plus "--mmproj", "--no-webui", "-np",
// "--device"), and speaks their HTTP: whisper's POST /inference with a
// multipart form and POST /load; llama's GET /health and POST
// /v1/chat/completions with the Bearer key of LLAMA_API_KEY, streamed or not.
//
// What it answers comes from a script: the "model file" given with -m is a
// JSON file, so the runner's arguments stay exactly as it makes them.
//   "stderr_lines": lines written to the error output at start
//   "exit_while_loading": {"delay_ms", "status"}: ends before listening
//   "never_listen": true: loads for ever
//   "port_taken": N: at the first N starts a child of this process listens at
//     the port and this one never does, as when another program bound the
//     port first; each child's process id is added to "<script>.squatter"
//     as a line (Linux only)
//   "listen_delay_ms": time before the port is opened
//   "health_ready_after_ms": /health answers 503 until then (llama)
//   "replies": answers to transcription requests in order, the last one
//     repeating: {"status", "body" (JSON or text), "delay_ms", "die",
//     "stream" (the pieces of a streamed llama answer), "endless": true (more
//     pieces follow for ever), "finish_reason" (a last event that says why
//     the answer ended, as llama-server's does: "stop", or "length" for one
//     cut off at max_tokens), "raw" (a streamed answer's bytes as they are,
//     each piece {"text", "hex", "repeat"}, with no "[DONE]" added), "cut":
//     true (after the raw bytes the connection closes without ending the body)}
// As the text server (started with "--jinja", as the text engine does):
//   "fail_on_device": {"status"}: with a "--device" other than "none", ends
//     while loading with that status
//   "progress": {"dots", "delay_ms"}: prints the loader's line of dots to the
//     error output, one per delay, before listening
//   "exit_after_ready_ms": ends by itself that long after listening
// Beside the script it writes "<script>.start" (one JSON object: arguments,
// working folder, process id, the LLAMA_ variables it got) and appends one
// JSON line per request to "<script>.requests" (method, target, headers, the
// form's parts with their data in hexadecimal, or the body as text).
// For each streamed llama answer it appends one line to "<script>.sent": the
// steady clock's count in nanoseconds once the answer's first bytes were
// handed to the system, so a benchmark on this machine can time from there.
//
// Started with "--help" or "--list-devices" alone, it prints the file named by
// ORLATO_TEST_ENGINE_DEVICES (nothing without it) and exits.

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
extern char** environ;
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/http_wire.h"

namespace {

using nlohmann::json;
using orlato::HttpRequestReader;

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket k_no_socket = INVALID_SOCKET;
void close_socket(Socket s) {
    closesocket(s);
}
#else
using Socket = int;
constexpr Socket k_no_socket = -1;
void close_socket(Socket s) {
    ::close(s);
}
#endif

struct Options {
    std::string model;
    std::string host = "127.0.0.1";
    int port = 0;
    bool llama = false;
    std::string device;
    std::vector<std::string> arguments;
};

json g_script;
std::string g_key;
std::filesystem::path g_script_path;
std::mutex g_record_mutex;
std::atomic<int> g_transcriptions{0};
std::chrono::steady_clock::time_point g_started;
bool g_llama = false;

void sleep_ms(long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The script at the start of the "model file", up to its first NUL byte: a
// test that needs a model file of the catalog's exact size writes the
// script and extends the file (sparsely) to that size.
std::string read_script(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text(1 << 20, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
}

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

long long number_or(const json& object, const char* name, long long fallback) {
    if (object.is_object() && object.contains(name) && object[name].is_number_integer())
        return object[name].get<long long>();
    return fallback;
}

bool flag(const json& object, const char* name) {
    return object.is_object() && object.contains(name) && object[name].is_boolean() &&
           object[name].get<bool>();
}

void record_request(const HttpRequestReader& request) {
    json entry = {{"method", request.method()}, {"target", request.target()}};
    json headers = json::array();
    for (const auto& h : request.headers()) headers.push_back({h.name, h.value});
    entry["headers"] = headers;
    auto type = request.header("Content-Type");
    if (type && type->find("multipart/form-data") != std::string_view::npos) {
        auto parts = orlato::parse_form_data(*type, request.body());
        if (parts) {
            json fields = json::array();
            for (const auto& p : *parts) {
                fields.push_back({{"name", p.name},
                                  {"filename", p.filename},
                                  {"content_type", p.content_type},
                                  {"data_hex", hex(p.data)}});
            }
            entry["fields"] = fields;
        } else {
            entry["form_error"] = parts.error().text;
        }
    } else {
        entry["body"] = request.body();
    }
    std::lock_guard lock(g_record_mutex);
    std::ofstream out(g_script_path.string() + ".requests", std::ios::binary | std::ios::app);
    out << dump(entry) << "\n";
}

bool send_all(Socket s, std::string_view bytes) {
    while (!bytes.empty()) {
        int sent = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void send_json(Socket s, int status, const json& body) {
    const char* reason = status == 200   ? "OK"
                         : status == 401 ? "Unauthorized"
                         : status == 503 ? "Service Unavailable"
                                         : "Error";
    send_all(s, orlato::http_response(status, reason, "application/json", dump(body)));
}

json llama_error(const std::string& message) {
    return {{"error", {{"message", message}, {"type", "server_error"}}}};
}

// A raw piece of a streamed answer: its text or its bytes in hexadecimal
// (for bytes that are no UTF-8, which a JSON script cannot hold), repeated.
std::string raw_bytes(const json& piece) {
    std::string once = piece.value("text", "");
    const std::string hex = piece.value("hex", "");
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        once += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::string bytes;
    for (long long n = number_or(piece, "repeat", 1); n > 0; --n) bytes += once;
    return bytes;
}

// The script's next answer to a transcription request.
json next_reply() {
    int n = g_transcriptions++;
    if (!g_script.contains("replies") || !g_script["replies"].is_array() || g_script["replies"].empty()) {
        return json::object();
    }
    const auto& replies = g_script["replies"];
    return replies[std::min<std::size_t>(static_cast<std::size_t>(n), replies.size() - 1)];
}

void answer_transcription(Socket s, const HttpRequestReader& request) {
    json reply = next_reply();
    if (flag(reply, "die")) std::_Exit(9);
    sleep_ms(number_or(reply, "delay_ms", 0));
    int status = static_cast<int>(number_or(reply, "status", 200));
    if (!g_llama) {
        json body = reply.contains("body") ? reply["body"] : json{{"text", " test"}};
        if (body.is_string()) {
            send_all(s, orlato::http_response(status, "OK", "text/plain", body.get<std::string>()));
        } else {
            send_json(s, status, body);
        }
        return;
    }
    auto request_json = json::parse(request.body(), nullptr, false);
    bool stream = request_json.is_object() && flag(request_json, "stream");
    if (stream && status == 200) {
        std::vector<std::string> pieces;
        if (reply.contains("stream") && reply["stream"].is_array()) {
            for (const auto& p : reply["stream"]) pieces.push_back(p.is_string() ? p.get<std::string>() : "");
        } else {
            pieces = {"language English<asr_text>", "test"};
        }
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\nConnection: "
            "close\r\n\r\n";
        send_all(s, head);
        const auto first_sent = std::chrono::steady_clock::now();
        auto chunk = [&](const std::string& data) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            return send_all(s, std::string(size) + data + "\r\n");
        };
        if (reply.contains("raw")) {
            for (const auto& piece : reply["raw"]) chunk(raw_bytes(piece));
            if (!flag(reply, "cut")) send_all(s, "0\r\n\r\n");
            return;
        }
        for (const auto& piece : pieces) {
            chunk("data: " + dump({{"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}) + "\n\n");
        }
        // A model that writes for ever: one more piece every 50 ms until the
        // client goes.
        while (flag(reply, "endless")) {
            sleep_ms(50);
            if (!chunk("data: " + dump({{"choices", {{{"index", 0}, {"delta", {{"content", " more"}}}}}}}) +
                       "\n\n"))
                break;
        }
        if (reply.contains("finish_reason")) {
            chunk("data: " +
                  dump({{"choices",
                         {{{"index", 0},
                           {"delta", json::object()},
                           {"finish_reason", reply["finish_reason"]}}}}}) +
                  "\n\n");
        }
        chunk("data: [DONE]\n\n");
        send_all(s, "0\r\n\r\n");
        // Written after the answer, so that the file does not delay it.
        std::lock_guard lock(g_record_mutex);
        std::ofstream(g_script_path.string() + ".sent", std::ios::binary | std::ios::app)
            << std::chrono::duration_cast<std::chrono::nanoseconds>(first_sent.time_since_epoch()).count()
            << "\n";
        return;
    }
    json body =
        reply.contains("body")
            ? reply["body"]
            : json{{"choices",
                    {{{"index", 0},
                      {"message", {{"role", "assistant"}, {"content", "language English<asr_text>test"}}}}}}};
    send_json(s, status, body);
}

void serve(Socket s) {
    HttpRequestReader reader;
    char buffer[64 * 1024];
    HttpRequestReader::Progress progress = HttpRequestReader::Progress::NeedMore;
    while (progress == HttpRequestReader::Progress::NeedMore) {
        int got = ::recv(s, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        progress = reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    if (progress != HttpRequestReader::Progress::Done) {
        if (progress == HttpRequestReader::Progress::Bad) send_json(s, 400, {{"error", reader.error()}});
        close_socket(s);
        return;
    }
    record_request(reader);
    const auto& target = reader.target();
    if (g_llama) {
        auto auth = reader.header("Authorization");
        if (!auth || *auth != "Bearer " + g_key) {
            send_json(s, 401,
                      {{"error", {{"message", "Invalid API Key"}, {"type", "authentication_error"}}}});
        } else if (reader.method() == "GET" && target == "/health") {
            auto ready_after = number_or(g_script, "health_ready_after_ms", 0);
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - g_started);
            if (elapsed.count() < ready_after) {
                send_json(s, 503, llama_error("Loading model"));
            } else {
                send_json(s, 200, {{"status", "ok"}});
            }
        } else if (reader.method() == "POST" && target == "/v1/chat/completions") {
            answer_transcription(s, reader);
        } else {
            send_json(s, 404, llama_error("File Not Found"));
        }
    } else if (reader.method() == "POST" && target == "/inference") {
        answer_transcription(s, reader);
    } else if (reader.method() == "POST" && target == "/load") {
        send_json(s, 200, {{"status", "ok"}});
    } else {
        send_all(s, orlato::http_response(404, "Not Found", "text/plain", "File Not Found"));
    }
    close_socket(s);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        options.arguments.push_back(a);
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[i + 1] : ""; };
        if (a == "-m" || a == "--model") options.model = value();
        if (a == "--host") options.host = value();
        if (a == "--port") options.port = std::atoi(value().c_str());
        if (a == "--mmproj" || a == "--jinja") options.llama = true;
        if (a == "--device") options.device = value();
    }
    return options;
}

void write_start_record(const Options& options) {
    json llama_vars = json::object();
#ifdef _WIN32
    wchar_t* block = GetEnvironmentStringsW();
    for (wchar_t* p = block; p && *p; p += wcslen(p) + 1) {
        std::wstring entry(p);
        auto eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        std::string name(entry.begin(), entry.begin() + static_cast<long>(eq));
        std::string value(entry.begin() + static_cast<long>(eq) + 1, entry.end());
        std::string upper = name;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.rfind("LLAMA_", 0) == 0) llama_vars[name] = value;
    }
    FreeEnvironmentStringsW(block);
    const auto pid = static_cast<long long>(GetCurrentProcessId());
#else
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        std::string upper = name;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.rfind("LLAMA_", 0) == 0) llama_vars[name] = entry.substr(eq + 1);
    }
    const auto pid = static_cast<long long>(getpid());
#endif
    json record = {{"arguments", options.arguments},
                   {"working_folder", std::filesystem::current_path().string()},
                   {"pid", pid},
                   {"llama_variables", llama_vars}};
    // Written beside and renamed into place: the tests wait for the record to
    // appear and read it at once, and a file still being written parsed as
    // nothing (seen on Linux under load while a slow start was overruled).
    const std::string path = g_script_path.string() + ".start";
    {
        std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
        out << dump(record) << "\n";
    }
    std::error_code ignored;
    std::filesystem::rename(path + ".tmp", path, ignored);
}

// How many starts have left the port to a child so far.
[[maybe_unused]] long long squatted_starts() {
    std::ifstream file(g_script_path.string() + ".squatter");
    long long lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
}

// Opens the port and serves every connection on a thread of its own; returns
// only when the port cannot be opened.
int listen_and_serve(const Options& options) {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == k_no_socket) return 3;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(options.port));
    inet_pton(AF_INET, options.host.c_str(), &address.sin_addr);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::fprintf(stderr, "error: couldn't bind HTTP server socket, hostname: %s, port: %d\n",
                     options.host.c_str(), options.port);
        return 4;
    }
    if (g_script.contains("exit_after_ready_ms")) {
        std::thread([] {
            sleep_ms(number_or(g_script, "exit_after_ready_ms", 0));
            std::_Exit(0);
        }).detach();
    }
    for (;;) {
        Socket client = ::accept(listener, nullptr, nullptr);
        if (client == k_no_socket) continue;
        // One thread per connection, so a slow answer or a client that holds
        // its connection open does not block the next request. The process is
        // ended from outside, which ends these threads with it.
        std::thread(serve, client).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_started = std::chrono::steady_clock::now();
#ifndef _WIN32
    // A client that goes away in the middle of an endless answer must not
    // end the server.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--list-devices")) {
        if (const char* devices = std::getenv("ORLATO_TEST_ENGINE_DEVICES")) {
            std::fputs(read_file(devices).c_str(), stdout);
        }
        return 0;
    }
    Options options = parse_options(argc, argv);
    g_llama = options.llama;
    g_script_path = options.model;
    g_script = json::parse(read_script(g_script_path), nullptr, false);
    if (g_script.is_discarded() || !g_script.is_object()) {
        std::fprintf(stderr, "error: failed to load model '%s'\n", options.model.c_str());
        return 2;
    }
    if (const char* key = std::getenv("LLAMA_API_KEY")) g_key = key;
    write_start_record(options);
    if (g_script.contains("stderr_lines") && g_script["stderr_lines"].is_array()) {
        for (const auto& line : g_script["stderr_lines"]) {
            if (line.is_string()) std::fprintf(stderr, "%s\n", line.get<std::string>().c_str());
        }
        std::fflush(stderr);
    }
    if (g_script.contains("exit_while_loading")) {
        const auto& exit = g_script["exit_while_loading"];
        sleep_ms(number_or(exit, "delay_ms", 0));
        return static_cast<int>(number_or(exit, "status", 1));
    }
    if (g_script.contains("fail_on_device") && !options.device.empty() && options.device != "none") {
        std::fprintf(stderr, "ggml_vulkan: out of device memory\n");
        return static_cast<int>(number_or(g_script["fail_on_device"], "status", 1));
    }
    if (g_script.contains("progress")) {
        const auto& progress = g_script["progress"];
        std::fprintf(stderr, "load_tensors: loading model tensors\n");
        for (long long i = 0; i < number_or(progress, "dots", 100); ++i) {
            std::fputc('.', stderr);
            std::fflush(stderr);
            sleep_ms(number_or(progress, "delay_ms", 0));
        }
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
#ifndef _WIN32
    if (squatted_starts() < number_or(g_script, "port_taken", 0)) {
        const pid_t squatter = fork();
        if (squatter == 0) {
            // Not the runner's child: its output must not hold the runner's
            // pipe open.
            (void)std::freopen("/dev/null", "w", stderr);
            return listen_and_serve(options);
        }
        std::ofstream(g_script_path.string() + ".squatter", std::ios::app) << squatter << '\n';
        for (;;) sleep_ms(1000);
    }
#endif
    if (flag(g_script, "never_listen")) {
        for (;;) sleep_ms(1000);
    }
    sleep_ms(number_or(g_script, "listen_delay_ms", 0));
    return listen_and_serve(options);
}


