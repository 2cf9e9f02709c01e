// The system's HTTP transport (WinHTTP, libcurl) through the client, against
// our stand-in engine server on loopback, started as a real child process on
// Linux and under Wine: what the server receives, statuses passed on as
// answers, and a port nobody listens on. HTTPS with certificates is tested
// against the loopback HTTPS server in https_transport_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/engine/local_engine.h"
#include "core/net/https_client.h"
#include "platform/network.h"
#include "support/engine_server_support.h"
#include "support/test_system.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each test gets its own server process and folder. SetUp writes the model file, starts the server
// through LocalEngine and keeps its port; the tests then send requests to that port and read what
// the server recorded in model.json.requests.
class HttpTransportContract : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("orlato-http-test-" + std::to_string(test::current_process_id()));
        // Clears what an earlier run with the same process id may have left, since old request
        // records would upset the counts and indexes in the tests.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // The temporary stream closes the file at the end of this statement, so it is complete
        // before the server starts.
        std::ofstream(m_folder / "model.json", std::ios::binary) << R"({"replies":[{"body":{"text":"x"}}]})";
        LocalEngineConfig config;
        config.program = server_program();
        config.model = m_folder / "model.json";
        config.name = "Test Model";
        config.timings.ready_limit = 10s;
        // A short poll matters because the server is started anew for each test.
        config.timings.ready_poll = 20ms;
        m_engine = std::make_shared<LocalEngine>(config);
        auto connection = m_engine->ensure_running(EngineUse::Request);
        // A fatal failure in SetUp skips the test body, so no request goes out with m_port still
        // 0; TearDown runs all the same.
        ASSERT_TRUE(connection) << connection.error().text;
        m_port = connection->address.port;
    }
    void TearDown() override {
        // The engine is let go before the folder is deleted, as Windows refuses to delete files
        // that a running process holds open.
        m_engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string url(std::string_view host, std::string_view path) const {
        return "http://" + std::string(host) + ":" + std::to_string(m_port) + std::string(path);
    }

    std::vector<json> requests() const {
        std::vector<json> lines;
        std::ifstream file(m_folder / "model.json.requests", std::ios::binary);
        // The server records one JSON value per line. With exceptions turned off, a line that
        // doesn't parse becomes a discarded value and still counts towards the size.
        for (std::string line; std::getline(file, line);) lines.push_back(json::parse(line, nullptr, false));
        return lines;
    }

    std::filesystem::path m_folder;
    std::shared_ptr<LocalEngine> m_engine;
    std::uint16_t m_port = 0;
};

// Headers are recorded as pairs of name and value. The first pair whose name matches exactly,
// upper and lower case included, wins; a missing header gives "(none)", so a comparison fails with
// a readable text.
std::string header_value(const json& request, std::string_view name) {
    for (const auto& header : request["headers"]) {
        if (header[0].get<std::string>() == name) return header[1].get<std::string>();
    }
    return "(none)";
}

TEST_F(HttpTransportContract, LoopbackRequestsArriveAsTheClientBuiltThem) {
    HttpRequest load;
    load.url = url("127.0.0.1", "/load");
    // No method is set anywhere: a request with a body must arrive as POST, and one without as
    // GET.
    load.body = {HttpBody::Kind::Json, R"({"model":"m"})"};
    load.headers = {{"X-Test", "yes"}};
    load.connect_timeout = 5s;
    load.answer_timeout = 5s;
    auto response = send_checked(load);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 200);
    auto body = read_body(*response, 65536, 5s);
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(json::parse(*body, nullptr, false), json({{"status", "ok"}}));

    HttpRequest missing;
    // The fragment is for the client alone, so "/missing?x=1#part" must reach the server as
    // "/missing?x=1". This request also goes by name where the first used the address.
    missing.url = url("localhost", "/missing?x=1#part");
    missing.connect_timeout = 5s;
    missing.answer_timeout = 5s;
    response = send_checked(missing);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 404);
    body = read_body(*response, 65536, 5s);
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(*body, "File Not Found");

    auto seen = requests();
    // The checks below go by index, so a repeated or extra request has to stop the test here.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["target"], "/load");
    EXPECT_EQ(seen[0]["body"], R"({"model":"m"})");
    EXPECT_EQ(header_value(seen[0], "Content-Type"), "application/json");
    EXPECT_EQ(header_value(seen[0], "X-Test"), "yes");
    EXPECT_EQ(header_value(seen[0], "User-Agent"), "orlato/0.6.5");
    EXPECT_EQ(seen[1]["method"], "GET");
    EXPECT_EQ(seen[1]["target"], "/missing?x=1");
}

TEST_F(HttpTransportContract, APortNobodyListensOnCannotBeReached) {
    auto port = free_loopback_port();
    ASSERT_TRUE(port) << port.error().text;
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(*port) + "/";
    request.connect_timeout = 5s;
    request.answer_timeout = 5s;
    auto response = send_checked(request);
    ASSERT_FALSE(response);
    // The full text is compared: the step that failed, then the reason, in the same words on both
    // systems.
    EXPECT_EQ(response.error().text, "connecting to the server failed: the server could not be reached");
}

}  // namespace
}  // namespace orlato
