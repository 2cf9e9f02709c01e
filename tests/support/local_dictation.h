#pragma once
// One dictation through a local provider as the session drives it: audio fed
// in blocks of 1600 samples, the finals gathered, the stream finished.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/stt/speech.h"
#include "support/speech_audio.h"

namespace orlato::testing_support {

// One stretch of speech followed by a pause long enough to cut at.
inline std::vector<std::int16_t> stretch(double seconds = 2.5) {
    auto audio = steady_tone(seconds);
    auto pause = silent_seconds(1.0);
    audio.insert(audio.end(), pause.begin(), pause.end());
    return audio;
}

struct Dictation {
    Dictation(SpeechProvider& provider, std::vector<std::string> languages) {
        auto started = provider.start(languages);
        EXPECT_TRUE(started.has_value());
        if (started) stream = std::move(*started);
    }
    Status feed(const std::vector<std::int16_t>& audio) {
        for (std::size_t at = 0; at < audio.size(); at += 1600) {
            auto event = stream->feed(std::span(audio).subspan(at, std::min<std::size_t>(1600, audio.size() - at)));
            if (!event) return std::unexpected(event.error());
            if (*event) finals.push_back((*event)->text);
        }
        return {};
    }
    // Feeds silence until the finals so far number `count`, as a speaker
    // pausing between sentences would.
    Status wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (finals.size() < count && std::chrono::steady_clock::now() < end) {
            if (auto fed = feed(silent_seconds(0.1)); !fed) return fed;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(finals.size(), count);
        return {};
    }
    Status finish() {
        return stream->finish([this](const TranscriptEvent& event) -> Status {
            finals.push_back(event.text);
            return {};
        });
    }
    std::unique_ptr<RecognitionStream> stream;
    std::vector<std::string> finals;
};

}  // namespace orlato::testing_support
