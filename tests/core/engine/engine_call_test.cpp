#include "core/engine/engine_call.h"

#include <gtest/gtest.h>

#include <string>

namespace orlato {
namespace {

using namespace std::string_literals;

TEST(WhisperCall, IsAMultipartFormByteForByte) {
    const FormFields fields = {{"response_format", "json"}, {"language", "sl"}, {"prompt", "Žan, Orlato."}};
    const std::string wav = "RIFF\0\x01"s;
    const EngineCall call = whisper_call(fields, wav);
    EXPECT_EQ(call.request_line, "POST /inference");
    EXPECT_EQ(call.headers, "Content-Type: multipart/form-data; boundary=orlato-audio-boundary-7f3a9c\r\n");
    const std::string expected =
        "--orlato-audio-boundary-7f3a9c\r\n"
        "Content-Disposition: form-data; name=\"response_format\"\r\n"
        "\r\n"
        "json\r\n"
        "--orlato-audio-boundary-7f3a9c\r\n"
        "Content-Disposition: form-data; name=\"language\"\r\n"
        "\r\n"
        "sl\r\n"
        "--orlato-audio-boundary-7f3a9c\r\n"
        "Content-Disposition: form-data; name=\"prompt\"\r\n"
        "\r\n"
        "Žan, Orlato.\r\n"
        "--orlato-audio-boundary-7f3a9c\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n"
        "\r\n"
        "RIFF\0\x01\r\n"
        "--orlato-audio-boundary-7f3a9c--\r\n"s;
    EXPECT_EQ(call.body, expected);

    // With a key the head gains the Authorization line and the body is the same.
    const EngineCall keyed = whisper_call(fields, wav, "0123abcd");
    EXPECT_EQ(keyed.headers,
              "Content-Type: multipart/form-data; boundary=orlato-audio-boundary-7f3a9c\r\n"
              "Authorization: Bearer 0123abcd\r\n");
    EXPECT_EQ(keyed.body, expected);
}

TEST(LlamaCall, AddsTheAnswerStartOnlyWhenGiven) {
    const std::string wav = "RIFFabcd";  // Base64 "UklGRmFiY2Q=", 8 bytes: 64 tokens
    const std::string user =
        R"({"role":"user","content":[{"type":"input_audio","input_audio":{"data":"UklGRmFiY2Q=","format":"wav"}}]})";
    const struct {
        std::string name;
        std::string answer_start;
        std::string body;
    } cases[] = {
        {"none", "", R"({"messages":[)" + user + R"(],"temperature":0,"max_tokens":64})"},
        {"given", "language French<asr_text>",
         R"({"messages":[)" + user + R"(,{"role":"assistant","content":"language French<asr_text>"}],)"
         R"("temperature":0,"max_tokens":64})"},
    };
    // The language field alone adds nothing here: naming it is the speech exchange's choice.
    const FormFields fields = {{"language", "fr"}};
    for (const auto& c : cases) EXPECT_EQ(llama_call(fields, wav, "k", c.answer_start).body, c.body) << c.name;
}

TEST(Base64, EncodesWithPadding) {
    const struct {
        std::string in, out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"\xFF\xFE\xFD"s, "//79"}, {"\0\0"s, "AAA="}};
    for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orlato
