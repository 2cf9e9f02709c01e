// The ID3 strip: the file the system's MP3 encoder wrote, whose tag header
// says how long the tag is. What is kept must be audio from inside the file.

#include "base/id3.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file = fuzz::as_text(data, size);
    Result<std::string_view> audio = mp3_audio_after_id3(file);
    if (!audio) return 0;
    fuzz::require(!audio->empty(), "the audio is not empty");
    fuzz::require(audio->data() >= file.data() && audio->data() + audio->size() == file.data() + file.size(),
                  "the audio is the end of the file");
    return 0;
}
