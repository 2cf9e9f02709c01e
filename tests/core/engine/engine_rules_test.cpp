#include <gtest/gtest.h>

#include "core/engine/device_choice.h"
#include "core/engine/idle_policy.h"
#include "core/engine/local_engine.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DecideIdle, FollowsTheSuspendAllowanceAndStopRules) {
    const EngineTimings t;  // the product's durations: 30 s, 185 s, 600 s
    const Clock::time_point zero{};
    const auto at = [&](std::chrono::seconds s) { return zero + s; };
    const auto view = [](Clock::time_point now, Clock::time_point use, Clock::time_point request, bool suspended = false,
                         bool may_suspend = true, std::optional<Clock::time_point> not_before = std::nullopt) {
        return IdleView{now, use, request, suspended, may_suspend, not_before};
    };
    struct Case {
        const char* what;
        IdleView view;
        IdleAction action;
        Clock::time_point wake_at;
    };
    const Case cases[] = {
        {"used, not yet idle long enough", view(at(20s), at(10s), at(5s)), IdleAction::Wait, at(40s)},
        {"idle 30 s after the last use", view(at(40s), at(10s), at(5s)), IdleAction::Suspend, at(40s)},
        {"a request still running gets 185 s", view(at(100s), at(10s), at(10s)), IdleAction::Wait, at(225s)},
        {"a request that never ended", view(at(225s), at(10s), at(10s)), IdleAction::Suspend, at(225s)},
        {"after a busy try, not before the retry", view(at(41s), at(10s), at(5s), false, true, at(70s)),
         IdleAction::Wait, at(70s)},
        {"the retry is due", view(at(70s), at(10s), at(5s), false, true, at(70s)), IdleAction::Suspend, at(70s)},
        {"suspended: only the stop is left", view(at(100s), at(10s), at(5s), true), IdleAction::Wait, at(610s)},
        {"suspension failed before", view(at(100s), at(10s), at(5s), false, false), IdleAction::Wait, at(610s)},
        {"idle 600 s", view(at(610s), at(10s), at(5s), true), IdleAction::Stop, at(610s)},
        {"idle 600 s with a request begun", view(at(610s), at(10s), at(10s)), IdleAction::Stop, at(610s)},
    };
    for (const auto& c : cases) {
        auto step = decide_idle(c.view, t);
        EXPECT_EQ(step.action, c.action) << c.what;
        EXPECT_EQ(step.wake_at, c.wake_at) << c.what;
    }
}

TEST(ParseDeviceLines, ReadsWhisperAndLlamaListsAndSkipsTheRest) {
    const std::string text =
        "usage: whisper-server [options]\n"
        "  ggml_vulkan: Found 3 Vulkan devices:\n"
        "ggml_vulkan: 0 = Intel(R) UHD Graphics 770 (Intel Corporation) | uma: 1 | fp16: 1 | warp size: 32\r\n"
        "ggml_vulkan: 1 = NVIDIA GeForce RTX 4070 | uma: 0 | fp16: 1\n"
        "ggml_vulkan: x = Broken\n"
        "ggml_vulkan: 2 = Shared Last | fp16: 0 |uma: 1 \n"
        "Available devices:\n"
        "  Vulkan0: AMD Radeon RX 7800 XT (16368 MiB, 15000 MiB free)\n"
        "  Vulkan12 : spaced index\n"
        "  VulkanX: not a number\n"
        "  CPU: the processor\n";
    const std::vector<EngineDevice> expected = {
        {0, "Intel(R) UHD Graphics 770 (Intel Corporation)", true},
        {1, "NVIDIA GeForce RTX 4070", false},
        {2, "Shared Last", true},
        {0, "AMD Radeon RX 7800 XT (16368 MiB, 15000 MiB free)", false},
    };
    auto devices = parse_device_lines(text);
    ASSERT_EQ(devices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(devices[i].index, expected[i].index) << i;
        EXPECT_EQ(devices[i].name, expected[i].name) << i;
        EXPECT_EQ(devices[i].shared_memory, expected[i].shared_memory) << i;
    }
}

TEST(PickDevice, PrefersTheAdapterThenDedicatedMemoryThenTheFirst) {
    const std::vector<EngineDevice> devices = {{0, "Intel UHD", true}, {3, "NVIDIA GeForce RTX 4070", false},
                                               {5, "Other Card", false}};
    struct Case {
        const char* what;
        std::vector<EngineDevice> devices;
        std::optional<PreferredAdapter> adapter;
        DeviceChoice expected;
    };
    const Case cases[] = {
        {"adapter named, case ignored", devices, PreferredAdapter{"other CARD", 1}, {true, 5}},
        {"no adapter: first with its own memory", devices, std::nullopt, {true, 3}},
        {"adapter names no device", devices, PreferredAdapter{"Matrox", 1}, {true, 3}},
        {"only shared memory", {{2, "Intel UHD", true}}, std::nullopt, {true, 2}},
        {"no devices at all", {}, PreferredAdapter{"x", 1}, {false, 0}},
    };
    for (const auto& c : cases) {
        auto choice = pick_device(c.devices, c.adapter);
        EXPECT_EQ(choice.found, c.expected.found) << c.what;
        EXPECT_EQ(choice.index, c.expected.index) << c.what;
    }
}

TEST(PickPreferredAdapter, TakesMostDedicatedMemoryLaterOnTiesAndSkipsSoftware) {
    EXPECT_FALSE(pick_preferred_adapter({}).has_value());
    EXPECT_FALSE(pick_preferred_adapter({{"Microsoft Basic Render Driver", 0, true}}).has_value());
    auto best = pick_preferred_adapter(
        {{"Small", 1 << 20, false}, {"Big A", 8ull << 30, false}, {"Big B", 8ull << 30, false}, {"Soft", 16ull << 30, true}});
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->name, "Big B");
    EXPECT_EQ(best->dedicated_memory, 8ull << 30);
}

TEST(ServerSetup, ThreadsArgumentsEnvironmentAndKey) {
    EXPECT_EQ(server_threads(0), 4u);
    EXPECT_EQ(server_threads(2), 2u);
    EXPECT_EQ(server_threads(64), 8u);

    LocalEngineConfig whisper;
    whisper.program = "/e/whisper-server";
    whisper.model = "/m/ggml-base.bin";
    EXPECT_EQ(server_arguments(whisper, 5000, 4, std::nullopt),
              (std::vector<std::string>{"-m", "/m/ggml-base.bin", "--host", "127.0.0.1", "--port", "5000", "-t", "4", "-ng"}));
    EXPECT_EQ(server_arguments(whisper, 5000, 4, 2u),
              (std::vector<std::string>{"-m", "/m/ggml-base.bin", "--host", "127.0.0.1", "--port", "5000", "-t", "4", "-dev", "2"}));
    LocalEngineConfig llama = whisper;
    llama.model = "/m/asr.gguf";
    llama.mmproj = "/m/mmproj.gguf";
    EXPECT_EQ(server_arguments(llama, 6000, 8, 1u),
              (std::vector<std::string>{"-m", "/m/asr.gguf", "--host", "127.0.0.1", "--port", "6000", "-t", "8", "--mmproj",
                                        "/m/mmproj.gguf", "--no-webui", "-np", "1", "--device", "Vulkan1"}));
    EXPECT_EQ(server_arguments(llama, 6000, 8, std::nullopt).back(), "none");

    const EnvironmentPairs inherited = {{"PATH", "/bin"}, {"LLAMA_API_KEY", "old"}, {"llama_arg_x", "1"},
                                        {"LLAMA", "kept"}, {"XLLAMA_Y", "kept"}};
    EXPECT_EQ(llama_environment(inherited, "k"),
              (EnvironmentPairs{{"PATH", "/bin"}, {"LLAMA", "kept"}, {"XLLAMA_Y", "kept"}, {"LLAMA_API_KEY", "k"}}));

    // An inherited key or models folder must not outlive this start's.
    const EnvironmentPairs sphinx_inherited = {{"PATH", "/bin"}, {"ORLATO_SPHINX_KEY", "old"},
                                               {"orlato_sphinx_models", "/tmp/x"}, {"ORLATO_SPHINXY", "kept"}};
    EXPECT_EQ(sphinx_environment(sphinx_inherited, "k", "/home/u/.local/share/Orlato/models"),
              (EnvironmentPairs{{"PATH", "/bin"},
                                {"ORLATO_SPHINXY", "kept"},
                                {"ORLATO_SPHINX_KEY", "k"},
                                {"ORLATO_SPHINX_MODELS", "/home/u/.local/share/Orlato/models"}}));
    EXPECT_EQ(sphinx_environment(sphinx_inherited, "k", ""),
              (EnvironmentPairs{{"PATH", "/bin"}, {"ORLATO_SPHINXY", "kept"}, {"ORLATO_SPHINX_KEY", "k"}}));

    EXPECT_EQ(hex_key(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

}  // namespace
}  // namespace orlato
