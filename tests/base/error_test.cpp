#include "base/error.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

TEST(ErrorFullText, EachKindShowsItsPrefix) {
    struct Case {
        ErrorKind kind;
        const char* expected;
    } const cases[] = {
        {ErrorKind::Capture, "audio capture failed: x"},
        {ErrorKind::Transcription, "transcription failed: x"},
        {ErrorKind::TranscriptionSetup, "transcription failed: x"},
        {ErrorKind::Injection, "text injection failed: x"},
        {ErrorKind::Memo, "voice memo failed: x"},
        {ErrorKind::Other, "x"},
        {ErrorKind::Install, "install failed: x"},
        {ErrorKind::Host, "background host failed: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.kind, "x").full_text(), c.expected);
}

TEST(ErrorWrap, StepAndPhraseFormsKeepTheKind) {
    Error inner{ErrorKind::Capture, "the device is gone"};
    Error stepped = wrap(inner, "starting the network runtime");
    EXPECT_EQ(stepped.text, "starting the network runtime failed: the device is gone");
    EXPECT_EQ(stepped.kind, ErrorKind::Capture);
    EXPECT_EQ(wrap_phrase(inner, "opening the microphone").text, "opening the microphone: the device is gone");
    EXPECT_EQ(with_kind(inner, ErrorKind::Host).full_text(), "background host failed: the device is gone");
}

}  // namespace
}  // namespace orlato
