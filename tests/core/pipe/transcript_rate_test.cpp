/*
 * Checks the limiter that thins out partial transcripts. An update goes in through offer(), which
 * returns what may be sent now; a partial that came too soon waits until due() hands it out, a
 * final releases it or reset() drops it. Time is passed in by the caller, so the tests step
 * through milliseconds without sleeping.
 */
#include "core/pipe/transcript_rate.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

using namespace std::chrono_literals;

PipeTranscriptEvent update(std::string text, bool final = false) {
    return PipeTranscriptEvent{.text = std::move(text), .session = 1, .final = final, .id = std::nullopt};
}

std::vector<std::string> texts(const std::vector<PipeTranscriptEvent>& updates) {
    std::vector<std::string> result;
    // Marks finals with "!", so a final "ab." reads "ab.!" and one string shows both text and
    // kind.
    for (const PipeTranscriptEvent& u : updates) result.push_back(u.text + (u.final ? "!" : ""));
    return result;
}

using Texts = std::vector<std::string>;

class TranscriptRateTest : public testing::Test {
protected:
    TranscriptRate rate;
    const TranscriptRate::Clock::time_point t0{};
};

TEST_F(TranscriptRateTest, PassesAtMostOnePartialEvery100Milliseconds) {
    EXPECT_EQ(texts(rate.offer(update("a"), t0)), (Texts{"a"}));
    EXPECT_EQ(texts(rate.offer(update("ab"), t0 + 30ms)), Texts{});
    EXPECT_EQ(texts(rate.offer(update("abc"), t0 + 60ms)), Texts{});
    // The newer partial replaced the older one while waiting.
    EXPECT_FALSE(rate.due(t0 + 99ms));
    // 100 ms count from the last update that passed, at t0, not from the waiting one offered at 60
    // ms.
    const std::optional<PipeTranscriptEvent> due = rate.due(t0 + 100ms);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->text, "abc");
    // Handing out the partial emptied the slot, so there is nothing more to send however late it
    // gets.
    EXPECT_FALSE(rate.due(t0 + 300ms));
    // Long after the last one: at once.
    EXPECT_EQ(texts(rate.offer(update("abcd"), t0 + 300ms)), (Texts{"abcd"}));
}

TEST_F(TranscriptRateTest, AFinalGoesAtOnceAfterThePartialWaitingBeforeIt) {
    EXPECT_EQ(texts(rate.offer(update("a"), t0)), (Texts{"a"}));
    EXPECT_EQ(texts(rate.offer(update("ab"), t0 + 10ms)), Texts{});
    // The waiting partial is released first, so the client sees the updates in the order they were
    // spoken.
    EXPECT_EQ(texts(rate.offer(update("ab.", true), t0 + 20ms)), (Texts{"ab", "ab.!"}));
    EXPECT_FALSE(rate.waiting());
    // Finals count as updates: a partial right after one waits its turn.
    EXPECT_EQ(texts(rate.offer(update("c"), t0 + 50ms)), Texts{});
    EXPECT_EQ(texts(rate.offer(update("c.", true), t0 + 60ms)), (Texts{"c", "c.!"}));
    // Just 1 ms after the previous final, yet not held back: the spacing applies to partials.
    EXPECT_EQ(texts(rate.offer(update("d.", true), t0 + 61ms)), (Texts{"d.!"}));
}

TEST_F(TranscriptRateTest, ResetForgetsTheWaitingPartial) {
    EXPECT_EQ(texts(rate.offer(update("a"), t0)), (Texts{"a"}));
    EXPECT_EQ(texts(rate.offer(update("ab"), t0 + 10ms)), Texts{});
    rate.reset();
    EXPECT_FALSE(rate.due(t0 + 500ms));
    // Only 20 ms after "a" passed, so reset() must have cleared the spacing as well as the waiting
    // partial.
    EXPECT_EQ(texts(rate.offer(update("x"), t0 + 20ms)), (Texts{"x"}));
}

}  // namespace
}  // namespace orlato
