/*
 * Checks the text of the models tool: sizes, the state of a model, the mark before the chosen one
 * and the column widths. ModelsTool::run gives the tool the built-in catalogs and a made-up answer
 * to what is installed, then collects the printed lines through a callback, so nothing here needs
 * files or a network. The tests compare whole lines or cut out parts at fixed columns, which ties
 * them to the layout and to the order of the catalog. One test also passes an InstallTable that it
 * fills by hand, without running an install.
 */
#include "core/download/models_tool.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlato {
namespace {

TEST(SizeText, WholeMegabytesBelowAThousandElseGigabytes) {
    struct Case {
        std::uint64_t bytes;
        std::string_view text;
    };
    // Units are decimal and values are rounded, not cut: 147,951,465 bytes give 148 MB and
    // 670,611,449 give 671 MB. One thousand million bytes is where gigabytes with one decimal
    // begin.
    const Case cases[] = {
        {0, "0 MB"},
        {147'951'465, "148 MB"},
        {999'400'000, "999 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'624'555'275, "1.6 GB"},
        {2'520'744'288, "2.5 GB"},
        {670'611'449, "671 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

// A fixed catalog state: whisper-base is on this PC (with the graphics card
// only), everything else is not.
class ModelsTool : public testing::Test {
protected:
    // A null table means that no installs are known, so the state comes from the installed check
    // alone.
    std::vector<std::string> run(const Settings& settings, const InstallTable* installs = nullptr) {
        std::vector<std::string> lines;
        std::vector<bool> gpu_asked;
        auto installed = [&gpu_asked](const CatalogModel& entry, bool use_gpu) {
            gpu_asked.push_back(use_gpu);
            return entry.id == "whisper-base" && use_gpu;
        };
        // The callback gets a string_view, so each line is copied into a string that outlives the
        // call.
        Status status = run_models_tool(settings, builtin_speech_models(HostSystem::Linux),
                                        builtin_text_models(), installed, installs,
                                        [&lines](std::string_view line) { lines.emplace_back(line); });
        EXPECT_TRUE(status);
        // Checked after the run: every question about an installed model must carry the graphics
        // card setting unchanged, as the answer for whisper-base depends on it.
        for (bool asked : gpu_asked) EXPECT_EQ(asked, settings.graphics_card);
        return lines;
    }
};

TEST_F(ModelsTool, PrintsEveryModelWithItsStateAndMarksTheChosenOne) {
    Settings settings = default_settings();
    settings.provider = Provider::Local;
    // Upper case on purpose: the chosen model is matched to the catalog id without regard to case.
    settings.model = "WHISPER-BASE";
    settings.graphics_card = true;
    std::vector<std::string> lines = run(settings);
    // Speech models come first, then text models, in catalog order. A line is the two character
    // mark, the id padded to 28, a space, the name padded to 34, a space and the state.
    const std::vector<std::string> expected = {
        "  orlato-pro                   Orlato Pro                         online",
        "  chirp_3                      Google Cloud Speech (Chirp 3)      online",
        "  gemini-3.5-transcribe-live   Google Gemini 3.5 Transcribe       online",
        "  qwen3-asr-1.7b               Qwen3-ASR 1.7B                     not installed (2.5 GB)",
        "  qwen3-asr-0.6b               Qwen3-ASR 0.6B                     not installed (1.0 GB)",
        "  parakeet-tdt-0.6b-v3         NVIDIA Parakeet TDT v3             not installed (669 MB)",
        "  whisper-large-v3-turbo       Whisper large-v3 turbo             not installed (1.6 GB)",
        "  whisper-large-v3-turbo-q5    Whisper large-v3 turbo (compact)   not installed (574 MB)",
        "* whisper-base                 Whisper base                       installed",
        "  sphinx-en                    Pocketsphinx English               not installed (0 MB)",
        "  gemma-4-e2b                  Gemma 4 E2B                        not installed (3.1 GB)",
        "  gemma-4-e4b                  Gemma 4 E4B                        not installed (5.0 GB)",
        "  qwen3.5-2b                   Qwen3.5 2B                         not installed (1.3 GB)",
        "  qwen3.5-4b                   Qwen3.5 4B                         not installed (2.7 GB)",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ModelsTool, ChoiceNeedsTheProviderToMatch) {
    Settings settings = default_settings();
    settings.graphics_card = false;
    // The model of another provider is not chosen, and the CPU choice makes
    // whisper-base count as missing.
    settings.provider = Provider::GoogleCloud;
    settings.model = "whisper-base";
    // The id fits whisper-base but the provider does not, so no line may carry the mark.
    for (const std::string& line : run(settings)) EXPECT_EQ(line.substr(0, 2), "  ") << line;
    settings.model = "chirp_3";
    std::vector<std::string> lines = run(settings);
    // Positions follow the catalog order shown in the test above: chirp_3 is at index 1 and
    // whisper-base at index 8.
    EXPECT_EQ(lines[1].substr(0, 2), "* ");
    EXPECT_EQ(lines[8], "  whisper-base                 Whisper base                       not installed (148 MB)");
}

TEST(ModelsToolLine, PadsByCharactersAndKeepsLongTextsWhole) {
    CatalogModel entry;
    // At 39 characters this id is wider than its 28 column field, so it is printed whole with one
    // space after it and the rest of the line moves right.
    entry.id = "custom-a-very-long-model-name-beyond-28";
    // Twelve characters but 14 bytes in UTF-8. Padding to 34 characters adds 22 spaces; counting
    // bytes would add 20 and misalign the state.
    entry.name = "Modèle à moi";
    EXPECT_EQ(models_tool_line(false, entry, "installed"),
              "  custom-a-very-long-model-name-beyond-28 Modèle à moi                       installed");
}

}  // namespace
}  // namespace orlato

namespace orlato {
namespace {

// The installs of the process show in the state: running, failed, and a
// finished install that left the model on this PC.
TEST_F(ModelsTool, ShowsTheInstallsOfTheProcess) {
    InstallTable installs;
    // Begun and not finished, so it counts as running; the line shows the bytes done next to the
    // total given here.
    installs.begin("whisper-large-v3-turbo", 1'624'555'275);
    installs.set_done("whisper-large-v3-turbo", 120'000'000);
    // Begun in mixed case and finished in lower case below: both must reach the same entry, or the
    // failure would not show.
    installs.begin("Whisper-Large-V3-Turbo-Q5", 574'041'195);
    installs.finish("whisper-large-v3-turbo-q5", "the download was stopped at the server");
    installs.begin("whisper-base", 147'951'465);
    installs.finish("whisper-base", "an old failure");
    Settings settings;
    settings.graphics_card = true;
    const std::vector<std::string> lines = run(settings, &installs);
    auto state_of = [&lines](std::string_view id) {
        for (const std::string& line : lines) {
            // The space after the id is part of the match, because whisper-large-v3-turbo is also
            // the beginning of whisper-large-v3-turbo-q5. The state is then cut from column 2 + 28
            // + 1 + 34 + 1 = 66, which holds for ids and names that fit their fields.
            if (line.substr(2, id.size() + 1) == std::string(id) + " ")
                return line.substr(2 + 28 + 1 + 34 + 1);
        }
        // An id without a line gives a text that matches no expected state, so the failed
        // comparison shows the cause.
        return std::string("(no line)");
    };
    EXPECT_EQ(state_of("whisper-large-v3-turbo"), "installing, 120 MB of 1.6 GB");
    EXPECT_EQ(state_of("whisper-large-v3-turbo-q5"), "failed: the download was stopped at the server");
    // The model is on this PC now, whatever an earlier attempt said.
    EXPECT_EQ(state_of("whisper-base"), "installed");
    // A model with no entry in the table keeps its ordinary state while other installs are listed.
    EXPECT_EQ(state_of("qwen3-asr-0.6b"), "not installed (1.0 GB)");
}

}  // namespace
}  // namespace orlato
