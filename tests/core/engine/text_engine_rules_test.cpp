// The text engine's pure rules: the loading percentage from the loader's
// dots, the device named in a "--list-devices" listing, and the server's
// arguments.

#include <gtest/gtest.h>

#include "core/engine/text_engine.h"

namespace orlato {
namespace {

// Each dot of the loader's own line stands for one percent, so 42 dots read as 42. The dot after
// "meta data" and the three after "done" belong to lines with text and must not count.
TEST(LoadProgress, CountsTheDotsOfTheLoadersLineWhereverThePiecesEnd) {
    const std::string output = "llama_model_loader: loaded meta data. 30 keys\r\nload_tensors: ok\n" +
                               std::string(42, '.') + "\nsrv  load_model: done...\n";
    // Output arrives from a process in pieces of unknown size, so every size from one character to
    // the whole text is tried. With one character at a time the dot after "meta data" comes alone,
    // so the reader must remember between calls that its line already has text.
    for (std::size_t piece = 1; piece <= output.size(); ++piece) {
        LoadProgress progress;
        unsigned shown = 0;
        for (std::size_t at = 0; at < output.size(); at += piece) {
            if (const std::optional<unsigned> read =
                    progress.feed(std::string_view(output).substr(at, piece))) {
                // A value is returned only when it has grown: feed must neither repeat a
                // percentage nor go back.
                EXPECT_GT(*read, shown);
                shown = *read;
            }
        }
        EXPECT_EQ(shown, 42u) << "pieces of " << piece;
    }
    LoadProgress full;
    // A hundred dots still read as 99, so the dots alone never report the loading as complete.
    EXPECT_EQ(full.feed(std::string(100, '.') + "\n"), 99u);
}

TEST(LastMessage, IsTheLastLineWithTextWhereverThePiecesEnd) {
    struct Case {
        std::string output;
        std::string line;
    };
    // The first row ends in a carriage return, an empty line and a line of spaces: the return is
    // cut off, and lines without text don't replace the message before them. The third row has no
    // final line break, so an open line already counts as soon as it has text.
    const Case cases[] = {
        {"load_tensors: ok\r\nllama_model_load: error loading model: bad magic\r\n\n  \n",
         "llama_model_load: error loading model: bad magic"},
        // The loader's dots are progress, not a message.
        {"load_tensors: loading model tensors\n" + std::string(40, '.') + "\n",
         "load_tensors: loading model tensors"},
        {"first\nstill open at the end", "still open at the end"},
        {"", ""},
        {"\n\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // The lower bound of 1 gives at least one pass even for output without characters; line()
        // is then read before anything was fed.
        for (std::size_t piece = 1; piece <= std::max<std::size_t>(c.output.size(), 1); ++piece) {
            LastMessage last;
            for (std::size_t at = 0; at < c.output.size(); at += piece)
                last.feed(std::string_view(c.output).substr(at, piece));
            ASSERT_EQ(last.line(), c.line) << "pieces of " << piece;
        }
    }
    // A line that never ends is kept to its start.
    LastMessage endless;
    // Four pieces make 4000 characters and the fifth supplies the last 96 of the 4096 that are
    // kept. The rest of the 100,000 is dropped, which bounds the memory a runaway line can take.
    for (int i = 0; i < 100; ++i) endless.feed(std::string(1000, 'x'));
    EXPECT_EQ(endless.line(), std::string(4096, 'x'));
}

TEST(TextDeviceName, PicksTheAdaptersDeviceOrTheFirst) {
    // The device lines carry memory sizes after the name, so an adapter name has to match a part
    // of the line and not the whole of it.
    const std::string listing =
        "ggml_vulkan: Found 2 Vulkan devices:\nAvailable devices:\n  Vulkan0: Intel(R) UHD Graphics (8 GiB, "
        "7 GiB "
        "free)\n  Vulkan1: AMD Radeon RX 7600 (8176 MiB, 8000 MiB free)\nCUDA 0: other\n";
    EXPECT_EQ(text_device_name(listing, "amd radeon rx 7600"), "Vulkan1");
    EXPECT_EQ(text_device_name(listing, "Intel(R) UHD Graphics"), "Vulkan0");
    // An unknown adapter takes the first device listed. When no line names a device, as in the
    // next check, where "Vulkan 3" has a space, the answer is still "Vulkan0". The last check
    // tells the two apart: its only device is Vulkan2, and that is returned.
    EXPECT_EQ(text_device_name(listing, "Some Other Card"), "Vulkan0");
    EXPECT_EQ(text_device_name("Vulkan 3: spaced\nno devices\n", "x"), "Vulkan0");
    EXPECT_EQ(text_device_name("Vulkan2: Only One\n", "x"), "Vulkan2");
}

TEST(TextServerArguments, AreTheModelAddressThreadsAndDevice) {
    const TextEngineConfig config{"/e/llama-server", "/m/model.gguf", "Card"};
    // Without a device the list ends in "--device none" and has no "--gpu-layers". The card name
    // in the config doesn't appear either: the device comes from the last parameter, already
    // resolved.
    EXPECT_EQ(text_server_arguments(config, 4321, 8, std::nullopt),
              (std::vector<std::string>{"--model", "/m/model.gguf", "--host", "127.0.0.1", "--port", "4321",
                                        "--threads", "8", "--ctx-size", "16384", "--no-webui", "--parallel",
                                        "1", "--jinja", "--device", "none"}));
    const std::vector<std::string> card = text_server_arguments(config, 4321, 8, "Vulkan1");
    // Only the last four arguments are compared, as the device options come at the end and the
    // ones before them are covered above.
    EXPECT_EQ(std::vector<std::string>(card.end() - 4, card.end()),
              (std::vector<std::string>{"--device", "Vulkan1", "--gpu-layers", "999"}));
}

}  // namespace
}  // namespace orlato
