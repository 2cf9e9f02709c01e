// WAV files: the files the user hands to the `transcribe` and `encode` tools,
// and the "file" field of every request to orlato-sphinx. Whatever the reader
// accepts (an empty "data" chunk too, as no samples), written again in our
// own format, must read back as the same samples.

#include "core/audio/wav.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Result<std::vector<std::int16_t>> samples = parse_wav(fuzz::as_text(data, size));
    if (!samples) {
        fuzz::require(!samples.error().text.empty(), "a refused file says why");
        return 0;
    }
    Result<std::vector<std::int16_t>> again = parse_wav(wav_file_bytes(*samples, 16000));
    fuzz::require(again && *again == *samples, "written again, the samples read back the same");
    return 0;
}
