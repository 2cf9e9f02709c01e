// The pocketsphinx server as the local engine meets it: started as a child
// process on a port the system picks, asked over loopback HTTP.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/wav.h"
#include "core/engine/http_wire.h"
#include "platform/files.h"

extern char** environ;

namespace orlato {
namespace {

#if defined(ORLATO_SPHINX_PROGRAM) && defined(ORLATO_SPEECH_SAMPLE)
constexpr const char* k_program = ORLATO_SPHINX_PROGRAM;
constexpr const char* k_sample = ORLATO_SPEECH_SAMPLE;
#else
constexpr const char* k_program = "";
constexpr const char* k_sample = "";
#endif
constexpr const char* k_model = "/usr/share/pocketsphinx/model/en-us";
constexpr std::string_view k_boundary = "test-boundary-51c2";

struct Part {
    std::string name;
    std::string data;
    bool is_file = false;
};

std::string multipart_body(const std::vector<Part>& parts) {
    std::string body;
    for (const Part& part : parts) {
        body += "--" + std::string(k_boundary) + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.is_file) body += "; filename=\"audio.wav\"\r\nContent-Type: audio/wav";
        body += "\r\n\r\n" + part.data + "\r\n";
    }
    return body + "--" + std::string(k_boundary) + "--\r\n";
}

std::string post(std::string_view path, std::string_view content_type, std::string_view body) {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string form_post(const std::vector<Part>& parts) {
    return post("/inference", "multipart/form-data; boundary=" + std::string(k_boundary), multipart_body(parts));
}

class SphinxServer : public testing::Test {
protected:
    void SetUp() override {
        if (std::string_view(k_program).empty()) GTEST_SKIP() << "orlato-sphinx is not part of this build";
        if (!std::filesystem::is_directory(k_model)) GTEST_SKIP() << "the pocketsphinx English model is not installed";
        int pipe_fds[2];
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        std::vector<std::string> args = {k_program, "-m", k_model, "--host", "127.0.0.1", "--port", "0", "-t", "2", "-ng"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, k_program, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        m_errors = pipe_fds[0];

        // Ready when it says it listens.
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::string marker = "listening on 127.0.0.1:";
        while (said.find('\n', said.find(marker)) == std::string::npos || said.find(marker) == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no listening line; it said: " << said;
            pollfd wait{m_errors, POLLIN, 0};
            if (poll(&wait, 1, 200) <= 0) continue;
            char buffer[256];
            ssize_t got = read(m_errors, buffer, sizeof(buffer));
            ASSERT_GT(got, 0) << "the server ended; it said: " << said;
            said.append(buffer, static_cast<std::size_t>(got));
        }
        m_port = static_cast<std::uint16_t>(std::stoi(said.substr(said.find(marker) + marker.size())));
    }

    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_errors >= 0) close(m_errors);
    }

    bool still_running() { return waitpid(m_pid, nullptr, WNOHANG) == 0; }

    int connect_to_server() {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    }

    // Sends the request and reads until the server closes the connection.
    HttpReply exchange(std::string_view request) {
        int fd = connect_to_server();
        timeval timeout{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        for (std::size_t sent = 0; sent < request.size();) {
            ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the server may refuse before reading everything
            sent += static_cast<std::size_t>(n);
        }
        std::string raw;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        Result<HttpReply> reply = parse_http_reply(raw);
        EXPECT_TRUE(reply) << "raw answer: " << raw;
        return reply.value_or(HttpReply{});
    }

    // Whether the server ends the connection (its end of it) before the
    // deadline; whatever it sends first is read and dropped.
    static bool closed_by_server(int fd, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            if (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) <= 0) return true;
        }
    }

    static std::string sample() {
        auto bytes = read_file_contents(k_sample);
        EXPECT_TRUE(bytes);
        return bytes.value_or(std::string());
    }

    pid_t m_pid = -1;
    int m_errors = -1;
    std::uint16_t m_port = 0;
};

TEST_F(SphinxServer, TranscribesTheSpokenSampleInVerboseJson) {
    HttpReply reply = exchange(form_post({{"response_format", "verbose_json"},
                                          {"temperature", "0.0"},
                                          {"language", "auto"},
                                          {"file", sample(), true}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << reply.body;
    ASSERT_TRUE(answer["text"].is_string());
    const std::string text = answer["text"];
    for (std::string_view word : {"open", "window", "close", "door"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word << " missing from: " << text;
    }
    EXPECT_EQ(answer["language"], "en");
    EXPECT_TRUE(answer["language_probabilities"]["en"].is_number());
    ASSERT_TRUE(answer["segments"].is_array());
    ASSERT_FALSE(answer["segments"].empty());
    const nlohmann::json& segment = answer["segments"][0];
    EXPECT_EQ(segment["text"], text);
    ASSERT_TRUE(segment["no_speech_prob"].is_number());
    ASSERT_TRUE(segment["avg_logprob"].is_number());
    // Clear speech from start to end: the phantom filter must keep it.
    EXPECT_LE(segment["no_speech_prob"].get<double>(), 0.6);
    EXPECT_LE(segment["avg_logprob"].get<double>(), 0.0);
    EXPECT_GT(segment["avg_logprob"].get<double>(), -1.5);
}

TEST_F(SphinxServer, PlainJsonCarriesTheTextAloneAndSilenceGivesNoText) {
    HttpReply reply = exchange(form_post({{"response_format", "json"}, {"language", "en"}, {"file", sample(), true}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(answer.is_object());
    EXPECT_TRUE(answer["text"].is_string());
    EXPECT_FALSE(answer.contains("segments"));

    std::vector<std::int16_t> silence(16000, 0);
    reply = exchange(form_post({{"response_format", "verbose_json"}, {"file", wav_file_bytes(silence, 16000), true}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    answer = nlohmann::json::parse(reply.body, nullptr, false);
    EXPECT_EQ(answer["text"], "");
    EXPECT_TRUE(answer["segments"].empty());

    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

TEST_F(SphinxServer, RefusesBadRequestsAndKeepsServing) {
    const std::vector<std::int16_t> tone(8000, 1000);
    struct Case {
        std::string_view what;
        std::string request;
        int status;
        std::string error;  // empty: not checked
    };
    const Case cases[] = {
        {"not multipart", post("/inference", "application/json", "{\"file\":1}"), 400, "not a multipart form"},
        {"no file", form_post({{"response_format", "json"}}), 400, "no 'file' field in the request"},
        {"not a WAV", form_post({{"file", "RIFX garbage that is no audio", true}}), 400,
         "failed to read the audio: not a RIFF/WAVE file"},
        {"8 kHz", form_post({{"file", wav_file_bytes(tone, 8000), true}}), 400,
         "failed to read the audio: expected mono 16-bit PCM at 16 kHz"},
        {"another language", form_post({{"language", "de"}, {"file", sample(), true}}), 400,
         "this model knows English only"},
        {"unknown format", form_post({{"response_format", "srt"}, {"file", sample(), true}}), 400, ""},
        {"cut-off form", post("/inference", "multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data"),
         400, ""},
        {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400, ""},
        {"oversized", "POST /inference HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413,
         "the request body is too large"},
        {"unknown path", "GET /v1/models HTTP/1.1\r\n\r\n", 404, ""},
        {"wrong method", "GET /inference HTTP/1.1\r\n\r\n", 405, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        HttpReply reply = exchange(c.request);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << reply.body;
        ASSERT_TRUE(answer["error"].is_string()) << reply.body;
        if (!c.error.empty()) {
            EXPECT_EQ(answer["error"], c.error);
        }
    }
    // A client that connects and leaves without a word.
    close(connect_to_server());
    EXPECT_TRUE(still_running());
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(SphinxServer, LoadsAnotherModelFolderOnlyWhenItIsComplete) {
    const std::string type = "multipart/form-data; boundary=" + std::string(k_boundary);
    HttpReply reply = exchange(post("/load", type, multipart_body({{"model", "/nonexistent/model"}})));
    EXPECT_EQ(reply.status, 400) << reply.body;
    reply = exchange(post("/load", type, multipart_body({{"model", k_model}})));
    EXPECT_EQ(reply.status, 200) << reply.body;
    reply = exchange(form_post({{"file", sample(), true}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
}

// Any local process can connect; none of them may hold up the program's
// requests. The server gives a request head five seconds.
TEST_F(SphinxServer, IdleAndSlowClientsDoNotHoldUpOtherRequests) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(connect_to_server());
    // A slow client sends its head a few bytes a second and would never end.
    const int slow = connect_to_server();
    std::atomic<bool> stop_trickling{false};
    std::thread trickle([&] {
        const std::string head = "GET /health HTTP/1.1\r\nX-Padding: " + std::string(200, 'a');
        for (std::size_t i = 0; i < head.size() && !stop_trickling; i += 3) {
            if (send(slow, head.data() + i, std::min<std::size_t>(3, head.size() - i), MSG_NOSIGNAL) <= 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
    HttpReply reply = exchange(form_post({{"response_format", "json"}, {"file", sample(), true}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("window"), std::string::npos) << reply.body;

    // Past the head's time every one of them is let go, the slow one too.
    const Clock::time_point deadline = start + std::chrono::seconds(12);
    for (int fd : idle) EXPECT_TRUE(closed_by_server(fd, deadline));
    EXPECT_TRUE(closed_by_server(slow, deadline));
    stop_trickling = true;
    trickle.join();
    for (int fd : idle) close(fd);
    close(slow);
    EXPECT_TRUE(still_running());
}

TEST_F(SphinxServer, MoreIdleClientsThanItServesAtOnceDelayOthersOnlyUntilTheirHeadTimeEnds) {
    using Clock = std::chrono::steady_clock;
    // More than the 32 connections served at once: the rest wait in the
    // listen queue until the idle ones are let go.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(connect_to_server());
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(12));
    for (int fd : idle) close(fd);
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

}  // namespace
}  // namespace orlato
