// One transcription round trip (POST /inference with a 5-second WAV) through
// engine_request, against curl posting the same form to the same stand-in
// server in the same run. curl's own measure (time_total) is used, so its
// process start is not counted. Goal: our median within 2 ms of curl's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/audio/wav.h"
#include "core/engine/engine_call.h"
#include "core/engine/local_engine.h"

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    using namespace orlato;
    constexpr int k_rounds = 50;
    auto folder = std::filesystem::temp_directory_path() / "orlato-engine-bench";
    std::filesystem::create_directories(folder);
    auto script = folder / "model.json";
    std::ofstream(script) << R"({"replies":[{"body":{"text":" bench"}}]})";
    std::filesystem::remove(folder / "model.json.requests");

    LocalEngineConfig config;
    config.program = ORLATO_TEST_ENGINE_SERVER;
    config.model = script;
    config.name = "Bench";
    auto engine = std::make_shared<LocalEngine>(config);
    auto connection = engine->ensure_running(EngineUse::Request);
    if (!connection) {
        std::fprintf(stderr, "%s\n", connection.error().text.c_str());
        return 1;
    }
    std::vector<std::int16_t> samples(80000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 37) % 2000);
    const std::string wav = wav_file_bytes(samples, 16000);
    std::ofstream(folder / "audio.wav", std::ios::binary) << wav;
    const FormFields fields = {{"response_format", "json"}, {"temperature", "0.0"}, {"language", "en"}};
    const auto call = whisper_call(fields, wav);

    std::vector<double> ours, curl;
    for (int i = 0; i < k_rounds; ++i) {
        auto begin = std::chrono::steady_clock::now();
        auto reply = engine_request(connection->address, call.request_line, call.headers, call.body, std::chrono::seconds(10));
        auto end = std::chrono::steady_clock::now();
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "request failed\n");
            return 1;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(end - begin).count());

        std::string command = "curl -s -o /dev/null -w '%{time_total}' -F response_format=json -F temperature=0.0 "
                              "-F language=en -F 'file=@" + (folder / "audio.wav").string() +
                              ";type=audio/wav' http://" + connection->address.text() + "/inference";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return 1;
        double seconds = 0;
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
        pclose(pipe);
        if (seconds < 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curl.push_back(seconds * 1000);
    }
    std::printf("engine_request /inference (160 KB WAV): median %.3f ms\n", median(ours));
    std::printf("curl           /inference (160 KB WAV): median %.3f ms\n", median(curl));
    std::printf("difference: %.3f ms (goal: at most 2 ms slower)\n", median(ours) - median(curl));
    engine.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
