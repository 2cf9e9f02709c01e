#pragma once
// models.ini, the list of the speech models the user added: reading it as
// the user or another copy of the program left it, and writing it. Pure
// functions (the file itself is kept by custom_models.h), so that the fuzz
// target fuzz/models_ini_fuzz.cpp calls exactly what the program calls.
// Any thread.
//
// The file:
//   # Speech models added in Orlato settings.
//
//   [custom-ggml-small-en]
//   name = ggml-small-en
//   file = custom/ggml-small-en.bin
//   url = https://huggingface.co/owner/repo/resolve/<revision>/ggml-small-en.bin
//   sha256 = <64 hexadecimal digits, or nothing>
//   bytes = 487601967
//   from = owner/repo
//   english_only = true
//   about = Whisper small, English only

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orlato {

struct CustomModel {
    std::string id;      // "custom-" + slug
    std::string name;    // display name
    std::string file;    // "custom/" + slug + ".bin", inside the models folder
    std::string url;     // "https://..." or "file:" + the full path of a file on this PC
    std::string sha256;  // 64 hexadecimal digits, or empty when not known
    std::uint64_t bytes = 0;
    std::string from;  // "owner/name" of the Hugging Face repository; empty for a file on this PC
    bool english_only = false;
    std::string about;  // "Whisper base, 99 languages"
    bool operator==(const CustomModel&) const = default;
};

// Called with one line for each entry the reader drops, saying which and why.
using DroppedEntry = std::function<void(std::string_view)>;

// The entries of the file in file order. An entry that cannot be used (an id
// that is not "custom-" and more, an empty name, a file outside the folder
// "custom" or with a ".." in it, an address that is neither HTTPS nor a
// file, a digest of the wrong length, no size, or an id that an entry above
// already has) is dropped and reported; the others are kept.
std::vector<CustomModel> parse_models_ini(std::string_view text, const DroppedEntry& dropped = {});

// The whole file for the entries.
std::string format_models_ini(const std::vector<CustomModel>& models);

// True for a `file` the reader keeps: "custom/" and then only ASCII letters,
// digits, "-", "_" and ".", with no "..".
bool is_custom_model_file(std::string_view file);

}  // namespace orlato
