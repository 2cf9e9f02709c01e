// The real host on a machine whose every core is busy: ten held-key
// dictations of different sentences into the GTK field, each of which must
// end with exactly the text that `orlato transcribe` gives for the same
// audio. Words lost anywhere between the microphone and the field (the
// sound server's buffer, a chunk's result, the typing) show as a difference.
//
// The load runs at normal priority on one thread per core for the whole
// test, host start included, and stops with the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "core/audio/wav.h"
#include "host_process_fixture.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

// Sentences that pocketsphinx hears the same way wherever the audio falls on
// its frames (tried with the audio shifted by a few milliseconds), so that
// any difference comes from the program and not from where the microphone
// stream happened to begin.
const std::vector<std::string> k_sentences = {
    "please open the window and close the door",
    "the weather is warm and sunny today",
    "we will meet at the station after lunch",
    "turn left at the corner and walk straight ahead",
    "she bought fresh bread and milk at the market",
    "the train leaves early in the morning",
    "my brother plays the guitar every evening",
    "the children are playing in the garden",
    "we need more paper for the printer",
    "the dog ran across the field",
};

// Busy threads, one per core, spinning at normal priority until destroyed.
class CpuLoad {
public:
    CpuLoad() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~CpuLoad() {
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    std::size_t threads() const { return m_threads.size(); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The recognized text of `orlato transcribe`: its lines "[     n ms] text"
// between the "ready" line and "done", joined as the dictation joins them
// (each later piece brings its own leading space).
std::string transcribed_text(const std::string& output) {
    std::vector<std::string> pieces;
    for (std::string_view line : split(output, '\n')) {
        const auto mark = line.find(" ms] ");
        if (!line.starts_with("[") || mark == std::string_view::npos) continue;
        pieces.emplace_back(line.substr(mark + 5));
    }
    // The first is the engine being ready, the last "done".
    if (pieces.size() < 2) return "(no transcript in: " + output + ")";
    std::string text;
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) text += pieces[i];
    return text;
}

class HostLoadTest : public HostProcessTest {
protected:
    // The sentence as the microphone hears it: half a second before and a
    // second and a half after, so that the pause ends a chunk while the key
    // is still held.
    std::vector<std::int16_t> spoken(std::size_t index) {
        const std::filesystem::path voice = m_folder / ("voice-" + std::to_string(index) + ".wav");
        const std::filesystem::path plain = m_folder / ("plain-" + std::to_string(index) + ".wav");
        command_output("flite -voice slt -t '" + k_sentences[index] + "' -o '" + voice.string() + "' && sox '" +
                       voice.string() + "' -r 16000 -c 1 -b 16 '" + plain.string() + "'");
        auto samples = read_wav(plain);
        EXPECT_TRUE(samples) << k_sentences[index] << ": " << (samples ? "" : samples.error().text);
        if (!samples) return {};
        return joined({silence(0.5), *samples, silence(1.5)});
    }
};

TEST_F(HostLoadTest, HeldKeyDictationsOnABusyMachineTypeExactlyWhatTheFileToolHears) {
    // The host's settings are the tool's: same engine, model and languages.
    m_folders->write_settings("provider = local\nmodel = sphinx-en\nlanguages = en-US\n");
    std::vector<std::vector<std::int16_t>> audio;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < k_sentences.size(); ++i) {
        audio.push_back(spoken(i));
        ASSERT_FALSE(audio.back().empty());
        files.push_back(m_folder / ("heard-" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(write_wav(files.back(), audio.back(), 16000));
    }
    // The reference texts, all at once before the load begins: each run is a
    // process of its own with its own engine.
    std::string script;
    for (const std::filesystem::path& file : files)
        script += std::string("'") + k_program + "' transcribe '" + file.string() + "' >'" + file.string() +
                  ".txt' 2>&1 & ";
    command_output(script + "wait");
    std::vector<std::string> expected;
    for (const std::filesystem::path& file : files) {
        expected.push_back(transcribed_text(file_text(file.string() + ".txt")));
        ASSERT_FALSE(trim_ascii(expected.back()).empty()) << file;
    }

    CpuLoad load;
    ASSERT_GT(load.threads(), 0u);
    start_host();
    for (std::size_t i = 0; i < k_sentences.size(); ++i) {
        SCOPED_TRACE(k_sentences[i]);
        const std::string before = m_field->text();
        xdotool("keydown F1");
        ASSERT_TRUE(wait_state("listening")) << m_folders->state();
        MicFeed feed(m_folder, audio[i]);
        ASSERT_TRUE(feed.started()) << "pacat did not start";
        feed.wait();
        std::this_thread::sleep_for(300ms);
        xdotool("keyup F1");
        EXPECT_TRUE(wait_state("idle")) << m_folders->state();
        const std::string whole = before + expected[i];
        eventually([&] { return m_field->text() == whole; }, 30s);
        const std::string text = settled_text(1s);
        ASSERT_TRUE(text.starts_with(before)) << "the earlier text changed: " << text;
        EXPECT_EQ(text.substr(before.size()), expected[i]);
    }
}

}  // namespace
}  // namespace orlato::desktop
