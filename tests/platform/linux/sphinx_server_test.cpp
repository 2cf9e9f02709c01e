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
#include <fstream>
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
constexpr std::string_view k_key = "0123456789abcdef0123456789abcdef";

enum class Key { Right, Wrong, None };

// The request with an Authorization line after its request line.
std::string with_key(std::string_view request, Key key) {
    if (key == Key::None) return std::string(request);
    const std::size_t line_end = request.find("\r\n");
    if (line_end == std::string_view::npos) return std::string(request);
    const std::string value = key == Key::Right ? std::string(k_key) : "0123456789abcdef0123456789abcdee";
    return std::string(request.substr(0, line_end + 2)) + "Authorization: Bearer " + value + "\r\n" +
           std::string(request.substr(line_end + 2));
}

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
        static int counter = 0;
        m_folder = std::filesystem::temp_directory_path() /
                   ("orlato-sphinx-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_folder);
        m_models = m_folder / "models";
        std::filesystem::create_directories(m_models);
        // Another user must be able to read what the tests hand it.
        std::filesystem::permissions(m_folder, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        int pipe_fds[2];
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        std::vector<std::string> args = {k_program, "-m", k_model, "--host", "127.0.0.1", "--port", "0", "-t", "2", "-ng"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
        variables.push_back("ORLATO_SPHINX_KEY=" + std::string(k_key));
        variables.push_back("ORLATO_SPHINX_MODELS=" + m_models.string());
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, k_program, &actions, nullptr, argv.data(), envp.data()), 0);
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
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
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

    // Sends the request, with the key unless told otherwise, and reads until
    // the server closes the connection.
    HttpReply exchange(std::string_view plain_request, Key key = Key::Right) {
        const std::string request = with_key(plain_request, key);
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

    // Starts the program as the user "nobody", with its standard input and
    // output on the files.
    static pid_t spawn_as_nobody(std::vector<std::string> command, const std::filesystem::path& input,
                                 const std::filesystem::path& output) {
        std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

    // The exchange made by a client running as "nobody".
    HttpReply exchange_as_nobody(const std::string& request) {
        const std::filesystem::path in = m_folder / "request.bin";
        const std::filesystem::path out = m_folder / "reply.bin";
        std::ofstream(in, std::ios::binary) << request;
        const std::string script =
            "import socket, sys\n"
            "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
            "try: s.sendall(sys.stdin.buffer.read())\n"
            "except OSError: pass\n"
            "while True:\n"
            "    b = s.recv(65536)\n"
            "    if not b: break\n"
            "    sys.stdout.buffer.write(b)\n";
        pid_t pid = spawn_as_nobody({"/usr/bin/python3", "-c", script, std::to_string(m_port)}, in, out);
        EXPECT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client failed";
        const std::string raw = read_file_contents(out).value_or("");
        Result<HttpReply> reply = parse_http_reply(raw);
        EXPECT_TRUE(reply) << "raw answer: " << raw;
        return reply.value_or(HttpReply{});
    }

    static std::string sample() {
        auto bytes = read_file_contents(k_sample);
        EXPECT_TRUE(bytes);
        return bytes.value_or(std::string());
    }

    pid_t m_pid = -1;
    int m_errors = -1;
    std::uint16_t m_port = 0;
    std::filesystem::path m_folder;
    std::filesystem::path m_models;  // the program's own models folder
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
        // 32 MiB is the most; the answer comes before any of the body is read.
        {"65 MB", "POST /inference HTTP/1.1\r\nContent-Length: 65000000\r\n\r\n", 413,
         "the request body is too large"},
        {"one byte over", "POST /inference HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n", 413,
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

std::string load_request(std::string_view model) {
    return post("/load", "multipart/form-data; boundary=" + std::string(k_boundary),
                multipart_body({{"model", std::string(model)}}));
}

std::string error_of(const HttpReply& reply) {
    nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
    if (!answer.is_object() || !answer["error"].is_string()) return "(no error in: " + reply.body + ")";
    return answer["error"];
}

// Every user of this PC can reach the port; only the key lets one in.
// The clients run as "nobody", as another local user would.
TEST_F(SphinxServer, AnswersAnotherUsersRequestsOnlyWithTheKey) {
    if (geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
    const std::string requests[] = {"GET /health HTTP/1.1\r\nHost: x\r\n\r\n", form_post({{"file", sample(), true}}),
                                    load_request(k_model)};
    const struct {
        Key key;
        int status;
    } keys[] = {{Key::None, 401}, {Key::Wrong, 401}, {Key::Right, 200}};
    for (const std::string& request : requests) {
        for (const auto& k : keys) {
            SCOPED_TRACE(request.substr(0, request.find('\r')) + " key " + std::to_string(static_cast<int>(k.key)));
            HttpReply reply = exchange_as_nobody(with_key(request, k.key));
            EXPECT_EQ(reply.status, k.status) << reply.body;
            if (k.status == 401) {
                EXPECT_EQ(error_of(reply), "a valid key is required");
            }
        }
    }
    // A key without its scheme, or with another, is no key.
    for (std::string header : {"Authorization: " + std::string(k_key), "Authorization: Basic " + std::string(k_key)}) {
        EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n" + header + "\r\n\r\n", Key::None).status, 401) << header;
    }
}

// /load names a folder; only the program's own folders may be loaded, with
// every link followed, so that no one can slip in a model of their making.
TEST_F(SphinxServer, LoadsOnlyModelFoldersUnderItsOwnFolders) {
    namespace fs = std::filesystem;
    // A complete model outside, made of links to the real one's parts.
    const fs::path outside = m_folder / "outside";
    fs::create_directories(outside);
    for (const char* part : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"}) {
        fs::create_symlink(fs::path(k_model) / part, outside / part);
    }
    fs::create_directory_symlink(outside, m_models / "link-out");
    // Inside, but the dictionary is someone else's.
    const fs::path swapped = m_models / "swapped";
    fs::create_directories(swapped);
    fs::create_directory_symlink(fs::path(k_model) / "en-us", swapped / "en-us");
    fs::create_symlink(fs::path(k_model) / "en-us.lm.bin", swapped / "en-us.lm.bin");
    fs::copy_file(fs::path(k_model) / "cmudict-en-us.dict", outside / "their.dict");
    fs::create_symlink(outside / "their.dict", swapped / "cmudict-en-us.dict");
    // Inside and sound: its parts are links into the starting model's folder.
    const fs::path own = m_models / "own";
    fs::create_directories(own);
    for (const char* part : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"}) {
        fs::create_symlink(fs::path(k_model) / part, own / part);
    }

    const std::string refused = " is not one of Orlato's own folders";
    const struct {
        std::string what;
        std::string model;
        int status;
        std::string error;
    } cases[] = {
        {"outside", outside.string(), 403, "the model folder " + outside.string() + refused},
        {"climbing out with ..", (m_models / ".." / "outside").string(), 403,
         "the model folder " + (m_models / ".." / "outside").string() + refused},
        {"a link that leads out", (m_models / "link-out").string(), 403,
         "the model folder " + (m_models / "link-out").string() + refused},
        {"a part that leads out", swapped.string(), 403, "the model folder " + swapped.string() + refused},
        {"a file in an outside folder", (outside / "en-us.lm.bin").string(), 403,
         "the model folder " + (outside / "en-us.lm.bin").string() + refused},
        {"missing", "/nonexistent/model", 400, "no model folder at /nonexistent/model"},
        {"own", own.string(), 200, ""},
        {"the starting model's", k_model, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply reply = exchange(load_request(c.model));
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (!c.error.empty()) {
            EXPECT_EQ(error_of(reply), c.error);
        }
    }
    HttpReply reply = exchange(form_post({{"file", sample(), true}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("window"), std::string::npos) << reply.body;
}

// pocketsphinx ends its process on some damaged files; the server must stay
// up, keep its model and say why the new one would not load.
TEST_F(SphinxServer, ADamagedModelFolderIsAnErrorAndTheServerKeepsServing) {
    namespace fs = std::filesystem;
    const fs::path system_model(k_model);
    // A folder whose parts are links to the real model's, with one changed.
    auto craft = [&](const std::string& name, const std::string& damaged, const std::string& contents) {
        const fs::path folder = m_models / name;
        fs::create_directories(folder / "en-us");
        for (const auto& entry : fs::directory_iterator(system_model / "en-us")) {
            const std::string file = "en-us/" + entry.path().filename().string();
            if (file != damaged) fs::create_symlink(entry.path(), folder / file);
        }
        for (const char* part : {"en-us.lm.bin", "cmudict-en-us.dict"}) {
            if (part != damaged) fs::create_symlink(system_model / part, folder / part);
        }
        if (damaged == "en-us/*") {
            for (const auto& entry : fs::directory_iterator(folder / "en-us")) fs::remove(entry.path());
        } else if (!contents.empty()) {
            std::ofstream(folder / damaged, std::ios::binary) << contents;
        }
        return folder;
    };
    auto start_of = [&](const std::string& part, std::size_t bytes) {
        std::string text = read_file_contents(system_model / part).value_or("");
        return text.substr(0, std::min(bytes, text.size()));
    };
    std::string garbage(100000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);

    const struct {
        std::string what;
        std::string damaged;   // the part replaced; "" leaves it out
        std::string contents;  // "" with a part: the part is missing
        std::string reason;    // after "would not load: "; "" only checks the start
    } cases[] = {
        {"no dictionary", "cmudict-en-us.dict", "", "the model has no dictionary at "},
        {"empty acoustic model folder", "en-us/*", "", "Folder '"},
        {"cut-off language model", "en-us.lm.bin", start_of("en-us.lm.bin", 1000), ""},
        {"garbage mixture weights", "en-us/sendump", garbage, ""},
        {"short transition matrices", "en-us/transition_matrices", start_of("en-us/transition_matrices", 100),
         "Failed to read transition matrix 0 from '"},
        {"garbage means", "en-us/means", garbage, ""},
        {"a wrong feature setting", "en-us/feat.params", "-feat 1s_c_d_dd\n-cmn bogus\n", "Unknown CMN type 'bogus'"},
        {"an impossible model definition", "en-us/mdef", start_of("en-us/mdef", 200) + garbage, ""},
        {"cut-off mixture weights", "en-us/sendump", start_of("en-us/sendump", 1000), ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path folder = craft("crafted-" + std::to_string(i), c.damaged, c.contents);
        HttpReply reply = exchange(load_request(folder.string()));
        EXPECT_EQ(reply.status, 400) << reply.body;
        const std::string error = error_of(reply);
        const std::string start = "the model in " + folder.string() + " would not load";
        EXPECT_EQ(error.substr(0, start.size()), start) << error;
        if (!c.reason.empty()) {
            EXPECT_NE(error.find(": " + c.reason), std::string::npos) << error;
        }
        ASSERT_TRUE(still_running());
        EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n\r\n").status, 200);
    }
    // The model it had still hears the sentence.
    HttpReply reply = exchange(form_post({{"file", sample(), true}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("window"), std::string::npos) << reply.body;
}

// Any local process can connect; none of them may hold up the program's
// requests. The server gives a request head ten seconds.
TEST_F(SphinxServer, IdleAndSlowClientsDoNotHoldUpOtherRequests) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::vector<int> idle;
    for (int i = 0; i < 10; ++i) idle.push_back(connect_to_server());
    // A slow client sends its head a few bytes a second and would never end.
    const int slow = connect_to_server();
    std::atomic<bool> stop_trickling{false};
    std::thread trickle([&] {
        const std::string head = "GET /health HTTP/1.1\r\nX-Padding: " + std::string(400, 'a');
        for (std::size_t i = 0; i < head.size() && !stop_trickling; i += 3) {
            if (send(slow, head.data() + i, std::min<std::size_t>(3, head.size() - i), MSG_NOSIGNAL) <= 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    HttpReply reply = exchange(form_post({{"response_format", "json"}, {"file", sample(), true}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("window"), std::string::npos) << reply.body;

    // Past the head's time every one of them is let go, the slow one too.
    const Clock::time_point deadline = start + std::chrono::seconds(16);
    for (int fd : idle) EXPECT_TRUE(closed_by_server(fd, deadline));
    EXPECT_TRUE(closed_by_server(slow, deadline));
    stop_trickling = true;
    trickle.join();
    for (int fd : idle) close(fd);
    close(slow);
    EXPECT_TRUE(still_running());
}

// More slow clients of another user than the server serves at once, each
// sending a byte every two seconds for half a minute: the health check and a
// transcription are still answered while they trickle.
TEST_F(SphinxServer, AnotherUsersSlowClientsDoNotKeepOutTheKeysRequests) {
    if (geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
    const std::string script =
        "import socket, sys, time\n"
        "port = int(sys.argv[1])\n"
        "socks = [socket.create_connection(('127.0.0.1', port)) for _ in range(50)]\n"
        "print('connected', flush=True)\n"
        "for _ in range(15):\n"
        "    for s in socks:\n"
        "        try: s.send(b'G')\n"
        "        except OSError: pass\n"
        "    time.sleep(2)\n";
    const std::filesystem::path out = m_folder / "slow.out";
    pid_t slow = spawn_as_nobody({"/usr/bin/python3", "-c", script, std::to_string(m_port)}, "/dev/null", out);
    ASSERT_GT(slow, 0);
    const auto connected = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_file_contents(out).value_or("").find("connected") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), connected) << "the slow clients did not connect";
        ASSERT_EQ(waitpid(slow, nullptr, WNOHANG), 0) << "the slow clients ended early";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    HttpReply reply = exchange(form_post({{"response_format", "json"}, {"file", sample(), true}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("window"), std::string::npos) << reply.body;
    // Both came while the slow clients were still at it.
    EXPECT_EQ(waitpid(slow, nullptr, WNOHANG), 0);
    kill(slow, SIGKILL);
    waitpid(slow, nullptr, 0);
    EXPECT_TRUE(still_running());
}

}  // namespace
}  // namespace orlato
