#pragma once
// The audio part of a freshly encoded MP3 file. Windows' Media Foundation
// writes an ID3v2 tag in front of the audio even when there is nothing to
// say in it; memos are saved without it, so that the file is only audio.
// Pure; any thread.

#include <string_view>

#include "base/error.h"

namespace orlato {

// What follows an ID3v2 tag at the start of the file (see id3v2_tag_length),
// or the whole file when it does not begin with one. An empty file, or one
// in which nothing follows the tag (also a tag cut short), fails with
// "encoding the MP3 failed: no audio came out".
Result<std::string_view> mp3_audio_after_id3(std::string_view file);

}  // namespace orlato
