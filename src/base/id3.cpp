#include "base/id3.h"

#include <string>

#include "base/mp3_format.h"

namespace orlato {

Result<std::string_view> mp3_audio_after_id3(std::string_view file) {
    const std::size_t tag = id3v2_tag_length(file);
    if (file.empty() || tag >= file.size()) return fail(std::string(k_mp3_no_audio));
    return file.substr(tag);
}

}  // namespace orlato
