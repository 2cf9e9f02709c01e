// A rewrite against the local text model's server through a scripted
// transport: what is sent, how the answer's pieces reach the caller, and
// the user's text for every way the server can fail. Also which catalog
// entries are ready to run.

#include "core/rewrite/text_model_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/rewrite/text_request.h"
#include "fakes/fake_http_transport.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

std::string event(std::string_view content) {
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(content) + "\"}}]}\n\n";
}

FakeHttpOutcome streamed(std::vector<std::string> pieces, std::uint32_t status = 200) {
    FakeHttpOutcome outcome;
    outcome.status = status;
    outcome.pieces = std::move(pieces);
    return outcome;
}

struct Asked {
    RewriteStatus status;
    std::vector<std::string> pieces;
};

class TextServerTest : public testing::Test {
protected:
    Asked ask(const RewriteRequest& request = {RewriteKind::Clean, "so um hi", "", {}}) {
        Asked asked;
        asked.status = ask_text_server(m_transport, {"http://127.0.0.1:41234", m_key}, request, m_cancel,
                                       [&](std::string_view piece) { asked.pieces.emplace_back(piece); });
        return asked;
    }

    FakeHttpTransport m_transport;
    std::string m_key = "0123456789abcdef0123456789abcdef";
    std::atomic<bool> m_cancel{false};
};

TEST_F(TextServerTest, PostsTheBodyWithTheKeyAndHandsOnEachPiece) {
    m_transport.script(streamed({event("<think>") + event("hm</th"), event("ink>So,") + event(" hi."),
                                 "data: [DONE]\n", event("late")}));
    const RewriteRequest request{RewriteKind::Command, "hi", "say more", {"en-US"}};
    const Asked asked = ask(request);
    ASSERT_TRUE(asked.status) << asked.status.error().text;
    EXPECT_EQ(asked.pieces, (std::vector<std::string>{"So,", " hi."}));

    ASSERT_EQ(m_transport.calls().size(), 1u);
    const FakeHttpCall& call = m_transport.calls()[0];
    EXPECT_EQ(call.request.method, "POST");
    EXPECT_FALSE(call.request.secure);
    EXPECT_EQ(call.request.host, "127.0.0.1");
    EXPECT_EQ(call.request.port, 41234);
    EXPECT_EQ(call.request.path, "/v1/chat/completions");
    EXPECT_EQ(call.request.header_block,
              "Content-Type: application/json\r\nAuthorization: Bearer 0123456789abcdef0123456789abcdef\r\n");
    EXPECT_EQ(call.request.connect_timeout_ms, 10000u);
    EXPECT_EQ(call.request.answer_timeout_ms, 180000u);
    EXPECT_EQ(call.body, text_request_body(request));
}

TEST_F(TextServerTest, SendsNoAuthorizationWithoutAKey) {
    m_key.clear();
    m_transport.script(streamed({event("ok")}));
    ASSERT_TRUE(ask().status);
    EXPECT_EQ(m_transport.calls()[0].request.header_block, "Content-Type: application/json\r\n");
}

TEST_F(TextServerTest, WordsEveryFailureForTheUserAndKeepsWhatWasHandedOn) {
    FakeHttpOutcome refused_connection;
    refused_connection.failure = HttpFailure{HttpStep::Connecting, HttpFailureKind::CannotConnect};
    FakeHttpOutcome broken = streamed({event("Half")});
    broken.read_failure = HttpFailure{HttpStep::Receiving, HttpFailureKind::ConnectionLost};
    struct Case {
        const char* what;
        FakeHttpOutcome outcome;
        std::string_view text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"no connection", refused_connection, k_text_server_unreachable, {}},
        {"a wrong key",
         streamed({"{\"error\":{\"message\":\"Invalid API Key\"}}"}, 401),
         k_text_server_refused,
         {}},
        {"a server error", streamed({}, 500), k_text_server_refused, {}},
        {"the connection breaks", broken, k_text_server_broke_off, {"Half"}},
        {"a line of 300 KB",
         streamed({event("Start"), std::string(300 * 1024, 'x')}),
         k_text_server_broke_off,
         {"Start"}},
        {"an empty answer", streamed({"data: [DONE]\n"}), k_text_server_silent, {}},
        {"only thinking", streamed({event("<think>hm</think>"), "data: [DONE]\n"}), k_text_server_silent, {}},
        {"JSON that is not an object",
         streamed({"data: [1,2]\n", "data: \"x\"\n", "data: {nope\n"}),
         k_text_server_silent,
         {}},
        {"choices empty or of the wrong type",
         streamed({"data: {\"choices\":[]}\n", "data: {\"choices\":{\"delta\":{\"content\":\"x\"}}}\n",
                   "data: {\"choices\":\"x\"}\n"}),
         k_text_server_silent,
         {}},
        {"closed in the middle of a line",
         streamed({"data: {\"choices\":[{\"delta\":{\"con"}),
         k_text_server_silent,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_transport.script(c.outcome);
        const Asked asked = ask();
        ASSERT_FALSE(asked.status);
        EXPECT_EQ(asked.status.error(), (Error{ErrorKind::Other, std::string(c.text)}));
        EXPECT_EQ(asked.status.error().cut_short_at, 0u);
        EXPECT_EQ(asked.pieces, c.pieces);
    }
}

std::string finish_event(std::string_view reason) {
    return "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"" + std::string(reason) + "\"}]}\n\n";
}

TEST_F(TextServerTest, HowTheAnswerEndsDecidesWhetherItIsARewrite) {
    const std::string long_message(400, 'm');
    struct Case {
        const char* what;
        FakeHttpOutcome outcome;
        bool whole;
        std::uint32_t cut_short_at = 0;
        std::string_view text = {};
        std::string logged = {};
    };
    // Twice 17 characters plus 256 is below the floor.
    const Case cases[] = {
        {"the model ended it", streamed({event("Tidy."), finish_event("stop"), "data: [DONE]\n"}), true},
        {"no reason given", streamed({event("Tidy."), "data: [DONE]\n"}), true},
        {"cut off at max_tokens", streamed({event("Tidy"), finish_event("length"), "data: [DONE]\n"}), false,
         512, k_rewrite_cut_short, std::string(k_rewrite_cut_short)},
        {"a refusal with a message",
         streamed({"{\"error\":{\"code\":400,\"message\":\"the request exceeds the available context "
                   "size\"}}"},
                  400),
         false, 0, k_text_server_refused,
         std::string(k_text_server_refused) +
             " The server said: status 400, the request exceeds the available context size"},
        {"a refusal with a long message",
         streamed({"{\"error\":{\"message\":\"" + long_message + "\"}}"}, 500), false, 0,
         k_text_server_refused,
         std::string(k_text_server_refused) + " The server said: status 500, " + std::string(300, 'm')},
        {"a refusal that is no JSON", streamed({"Bad Gateway"}, 502), false, 0, k_text_server_refused,
         std::string(k_text_server_refused) + " The server said: status 502"},
        {"llama-server's error line in the answer",
         streamed(
             {event("Tidy"), "error: {\"code\":500,\"message\":\"Context size has been exceeded.\"}\n\n"}),
         false, 0, k_text_server_refused,
         std::string(k_text_server_refused) + " The server said: Context size has been exceeded."},
        {"an error event in the answer",
         streamed({"data: {\"error\":{\"message\":\"out of memory\"}}\n\n", event("late"), "data: [DONE]\n"}),
         false, 0, k_text_server_refused,
         std::string(k_text_server_refused) + " The server said: out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_transport.script(c.outcome);
        const Asked asked = ask({RewriteKind::Clean, "so um this is it", "", {}});
        if (c.whole) {
            ASSERT_TRUE(asked.status) << asked.status.error().text;
            EXPECT_EQ(asked.pieces, (std::vector<std::string>{"Tidy."}));
            continue;
        }
        ASSERT_FALSE(asked.status);
        EXPECT_EQ(asked.status.error(), (Error{ErrorKind::Other, std::string(c.text)}));
        EXPECT_EQ(asked.status.error().cut_short_at, c.cut_short_at);
        EXPECT_EQ(asked.status.error().logged_reason(), c.logged);
    }
}

TEST_F(TextServerTest, AnAnswerCutShortNamesTheBudgetItWasSent) {
    // 3,000 characters of a script the model spends a token on each.
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "\xe4\xbd\xa0";
    const RewriteRequest request{RewriteKind::Clean, text, "", {"zh-CN"}};
    m_transport.script(streamed({event("x"), finish_event("length")}));
    const Asked asked = ask(request);
    ASSERT_FALSE(asked.status);
    EXPECT_EQ(asked.status.error().cut_short_at, 6256u);
    EXPECT_NE(m_transport.calls()[0].body.find("\"max_tokens\":6256,"), std::string::npos);
}

TEST_F(TextServerTest, KeepsReplacedBytesOfInvalidUtf8AndTheTextBeforeAClose) {
    m_transport.script(streamed({event("caf\xc3"), event(" ok"), "data: {\"choices\":[{\"delta\":{\"con"}));
    const Asked asked = ask();
    ASSERT_TRUE(asked.status) << asked.status.error().text;
    EXPECT_EQ(asked.pieces, (std::vector<std::string>{"caf\xef\xbf\xbd", " ok"}));
}

TEST_F(TextServerTest, ACancelledRequestSucceedsWithWhatWasWritten) {
    m_cancel = true;
    m_transport.script(streamed({event("never read")}));
    const Asked asked = ask();
    ASSERT_TRUE(asked.status) << asked.status.error().text;
    EXPECT_TRUE(asked.pieces.empty());
}

class ResolveTextModelTest : public testing::Test {
protected:
    void SetUp() override {
        m_root = testing_support::unique_temp_path("orlato-text-model-");
        m_places.system = current_system();
        m_places.local_folder = m_root / "local";
        m_program = *engine_folder(m_places, engine_build_data(BuildId::LlamaVulkan)) /
                    engine_program_name(EngineKind::LlamaText, m_places.system);
        std::filesystem::create_directories(m_program.parent_path());
        std::filesystem::create_directories(*m_places.local_folder / "models");
        m_entry = builtin_text_models().front();
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void put_file(const std::filesystem::path& path, std::uint64_t bytes) {
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, bytes);
    }
    void install() {
        put_file(m_program, 1);
        std::filesystem::permissions(m_program, std::filesystem::perms::owner_all);
        put_file(*m_places.local_folder / "models" / m_entry.model.file, m_entry.model.bytes);
    }

    std::filesystem::path m_root;
    std::filesystem::path m_program;
    CatalogPlaces m_places;
    CatalogModel m_entry;
};

TEST_F(ResolveTextModelTest, NamesTheProgramModelAndAdapterOfAnInstalledModel) {
    install();
    const PreferredAdapter adapter{"Radeon RX 7600", 8u << 30};
    Result<TextEngineConfig> config = resolve_text_model(m_places, m_entry, true, adapter);
    ASSERT_TRUE(config) << config.error().text;
    EXPECT_EQ(config->program, m_program);
    EXPECT_EQ(config->model, *m_places.local_folder / "models" / m_entry.model.file);
    EXPECT_EQ(config->adapter, "Radeon RX 7600");

    config = resolve_text_model(m_places, m_entry, false, adapter);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->adapter, std::nullopt);
}

TEST_F(ResolveTextModelTest, AsksForTheDownloadWhenAnythingIsMissing) {
    CatalogModel online = m_entry;
    online.engine = EngineKind::None;
    online.model = {};
    struct Case {
        const char* what;
        bool installed;
        std::optional<CatalogModel> entry;
    };
    const Case cases[] = {
        {"nothing installed", false, m_entry},
        {"no entry", true, std::nullopt},
        {"an online entry", true, online},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.installed) install();
        const Result<TextEngineConfig> config = resolve_text_model(m_places, c.entry, false, std::nullopt);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error(), (Error{ErrorKind::TranscriptionSetup, std::string(k_text_model_missing)}));
    }
    // The model file of the wrong size counts as not downloaded.
    put_file(*m_places.local_folder / "models" / m_entry.model.file, m_entry.model.bytes - 1);
    EXPECT_FALSE(resolve_text_model(m_places, m_entry, false, std::nullopt));
}

}  // namespace
}  // namespace orlato
