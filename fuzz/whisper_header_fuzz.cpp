// The first 48 bytes of a file the user picked or a server sent. Every
// input is judged without reading past it, and an accepted header is one of
// a Whisper model: its description names it.

#include "core/models/hub/whisper_header.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    std::expected<WhisperHeader, HeaderRejection> header = check_header(bytes);
    if (header) {
        fuzz::require(size >= k_whisper_header_bytes, "an accepted header is whole");
        fuzz::require(header->n_vocab >= 51'864 && header->n_vocab <= 51'866, "the vocabulary is Whisper's");
        fuzz::require(about_text(*header).starts_with("Whisper"), "the description names the model");
    } else {
        fuzz::require(!rejection_message(header.error()).empty(), "every rejection has words");
    }
    // Bytes after the 48th never change the verdict.
    if (size > k_whisper_header_bytes) {
        fuzz::require(check_header(bytes.substr(0, k_whisper_header_bytes)) == header, "only 48 bytes count");
    }
    return 0;
}
