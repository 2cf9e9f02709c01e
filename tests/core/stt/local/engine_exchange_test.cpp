#include "core/stt/local/engine_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato {
namespace {

using namespace std::string_literals;

TEST(TranscriptContext, TakesTheTailFromAWordBoundary) {
    const std::string words_190(190, 'a');
    const struct {
        std::string name;
        std::string transcript;
        std::string context;
    } cases[] = {
        {"short transcript whole", "Hello there.", "Hello there."},
        {"exactly 200 bytes whole", std::string(200, 'x'), std::string(200, 'x')},
        // 201 bytes: the tail is the last 200, which begins inside the first word.
        {"after the first white space", "x0123 5678 " + words_190 + "", "5678 " + words_190},
        {"further white space removed", "x" + std::string(10, 'b') + " \t  " + std::string(186, 'c'),
         std::string(186, 'c')},
        {"no white space: tail whole", std::string(250, 'z'), std::string(200, 'z')},
        // "é" is two bytes; a cut inside it moves forward to the next character.
        {"character boundary", "é" + std::string(199, 'q'), std::string(199, 'q')},
        // A non-breaking space counts as white space too.
        {"unicode white space", std::string(5, 'k') + "\u00A0" + std::string(196, 'm'), std::string(196, 'm')},
    };
    for (const auto& c : cases) EXPECT_EQ(transcript_context(c.transcript), c.context) << c.name;
}

std::string field_text(const FormFields& fields) {
    std::string out;
    for (const FormField& field : fields) out += field.name + "=" + field.value + ";";
    return out;
}

TEST(RequestFields, FollowModeExchangeAndWeakness) {
    const struct {
        std::string name;
        ExchangeKind exchange;
        std::string prompt, transcript;
        bool weak;
        std::string language;
        ReplyMode mode;
        std::string expected;
    } cases[] = {
        {"mode 0 no hint", ExchangeKind::Whisper, "", "", false, "en", ReplyMode::Text,
         "response_format=json;temperature=0.0;language=en;"},
        {"mode 1 asks no probabilities", ExchangeKind::Whisper, "", "", false, "auto", ReplyMode::Detect,
         "response_format=verbose_json;temperature=0.0;language=auto;no_language_probabilities=true;"},
        {"mode 2 wants probabilities", ExchangeKind::Whisper, "", "", false, "de", ReplyMode::Probabilities,
         "response_format=verbose_json;temperature=0.0;language=de;"},
        {"whisper prompt and context", ExchangeKind::Whisper, "Orlato.", "So far so good.", false, "en",
         ReplyMode::Text, "response_format=json;temperature=0.0;language=en;prompt=Orlato. So far so good.;"},
        {"whisper context alone", ExchangeKind::Whisper, "", "So far.", false, "en", ReplyMode::Text,
         "response_format=json;temperature=0.0;language=en;prompt=So far.;"},
        {"whisper prompt alone", ExchangeKind::Whisper, "Orlato.", "", false, "en", ReplyMode::Text,
         "response_format=json;temperature=0.0;language=en;prompt=Orlato.;"},
        {"weak chunk has no hint", ExchangeKind::Whisper, "Orlato.", "So far.", true, "auto", ReplyMode::Detect,
         "response_format=verbose_json;temperature=0.0;language=auto;no_language_probabilities=true;"},
        {"llama: context field, no transcript", ExchangeKind::Llama, "Orlato.", "So far.", false, "en",
         ReplyMode::Text, "response_format=json;temperature=0.0;language=en;context=Orlato.;"},
        {"llama without prompt", ExchangeKind::Llama, "", "So far.", false, "en", ReplyMode::Text,
         "response_format=json;temperature=0.0;language=en;"},
    };
    for (const auto& c : cases) {
        const FieldContext context{c.exchange, c.prompt, c.transcript, c.weak};
        EXPECT_EQ(field_text(request_fields(context, c.language, c.mode)), c.expected) << c.name;
    }
}

TEST(ChunkWav, IsAPcmHeaderAndLittleEndianSamples) {
    const std::vector<std::int16_t> samples = {1, -2, 0x1234};
    const std::string expected =
        "RIFF\x2A\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3E\0\0\0\x7D\0\0\x02\0\x10\0data\x06\0\0\0"
        "\x01\0\xFE\xFF\x34\x12"s;
    EXPECT_EQ(chunk_wav(samples), expected);
    EXPECT_EQ(chunk_wav({}).size(), 44u);
}

TEST(LlamaTranscriptionCall, WritesTheMessagesInOrderWithoutWhiteSpace) {
    const std::string wav = "RIFFabcd";  // Base64 "UklGRmFiY2Q=", 8 bytes: 64 tokens
    const struct {
        std::string name;
        FormFields fields;
        std::string body;
    } cases[] = {
        {"context and a Qwen3 language",
         {{"response_format", "json"}, {"temperature", "0.0"}, {"language", "de"}, {"context", "Orlato \"x\"."}},
         R"({"messages":[{"role":"system","content":"Orlato \"x\"."},)"
         R"({"role":"user","content":[{"type":"input_audio","input_audio":{"data":"UklGRmFiY2Q=","format":"wav"}}]},)"
         R"({"role":"assistant","content":"language German<asr_text>"}],"temperature":0,"max_tokens":64})"},
        {"auto: no assistant message, no system message",
         {{"response_format", "verbose_json"}, {"language", "auto"}},
         R"({"messages":[)"
         R"({"role":"user","content":[{"type":"input_audio","input_audio":{"data":"UklGRmFiY2Q=","format":"wav"}}]}],)"
         R"("temperature":0,"max_tokens":64})"},
        {"a language Qwen3 does not know",
         {{"language", "sl"}},
         R"({"messages":[)"
         R"({"role":"user","content":[{"type":"input_audio","input_audio":{"data":"UklGRmFiY2Q=","format":"wav"}}]}],)"
         R"("temperature":0,"max_tokens":64})"},
    };
    for (const auto& c : cases) {
        const EngineCall call = llama_transcription_call(c.fields, wav, "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(call.request_line, "POST /v1/chat/completions") << c.name;
        EXPECT_EQ(call.headers,
                  "Content-Type: application/json\r\nAuthorization: Bearer 0123456789abcdef0123456789abcdef\r\n")
            << c.name;
        EXPECT_EQ(call.body, c.body) << c.name;
    }
    // Ten seconds of audio: 320044 bytes * 16 / 32000 + 64.
    const EngineCall long_call = llama_transcription_call({{"language", "en"}}, std::string(320044, '\0'), "k");
    EXPECT_NE(long_call.body.find(R"("max_tokens":224})"), std::string::npos);
}

TEST(ReadWhisperAnswer, TakesTheReplyOrTheReason) {
    const auto ok = read_whisper_answer(200, R"({"text":" hello","language":"english"})");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ((*ok)["text"], " hello");
    EXPECT_EQ((*ok)["language"], "english");

    const struct {
        int status;
        std::string body;
        std::string error;
    } failures[] = {
        {500, R"({"error":"failed to read audio"})", "the local engine failed: failed to read audio"},
        {200, R"({"error":"no text"})", "the local engine failed: no text"},
        {404, "Not Found", "the local engine failed: unexpected answer (HTTP 404)"},
        {200, R"({"error":5})", "the local engine failed: unexpected answer (HTTP 200)"},
        {200, "", "the local engine failed: unexpected answer (HTTP 200)"},
        {200, R"(["text"])", "the local engine failed: unexpected answer (HTTP 200)"},
    };
    for (const auto& c : failures) {
        const auto answer = read_whisper_answer(c.status, c.body);
        ASSERT_FALSE(answer.has_value()) << c.body;
        EXPECT_EQ(answer.error(), (Error{ErrorKind::Transcription, c.error})) << c.body;
    }
}

TEST(ReadLlamaAnswer, SplitsLanguageAndTextAtTheMarker) {
    const struct {
        std::string content;
        std::string text, language;
    } cases[] = {
        {"language English<asr_text>Hello there.", "Hello there.", "english"},
        {"Hello without marker", "Hello without marker", ""},
        {"German<asr_text>Hallo<asr_text>x", "Hallo<asr_text>x", "german"},
        {"language None<asr_text>", "", "none"},
    };
    for (const auto& c : cases) {
        nlohmann::json answer = {{"choices", {{{"message", {{"role", "assistant"}, {"content", c.content}}}}}}};
        const auto reply = read_llama_answer(200, answer.dump());
        ASSERT_TRUE(reply.has_value()) << c.content;
        EXPECT_EQ((*reply)["text"], c.text) << c.content;
        EXPECT_EQ((*reply)["language"], c.language) << c.content;
    }

    const struct {
        int status;
        std::string body;
        std::string error;
    } failures[] = {
        {401, R"({"error":{"code":401,"message":"Invalid API Key"}})", "the local engine failed: Invalid API Key"},
        {200, R"({"choices":[]})", "the local engine failed: unexpected answer (HTTP 200)"},
        {200, R"({"choices":[{"message":{"content":null}}]})", "the local engine failed: unexpected answer (HTTP 200)"},
        {503, R"({"error":"loading"})", "the local engine failed: unexpected answer (HTTP 503)"},
        {502, "<html>", "the local engine failed: unexpected answer (HTTP 502)"},
    };
    for (const auto& c : failures) {
        const auto reply = read_llama_answer(c.status, c.body);
        ASSERT_FALSE(reply.has_value()) << c.body;
        EXPECT_EQ(reply.error(), (Error{ErrorKind::Transcription, c.error})) << c.body;
    }
}

}  // namespace
}  // namespace orlato
