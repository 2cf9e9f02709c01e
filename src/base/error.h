#pragma once
// The program-wide error value. Errors travel as values (Result<T>); nothing in
// our code throws across a function boundary. A step wraps the text of the step
// below it ("saving the file failed: disk full"), and a component finally gives
// the error its kind, whose prefix the user sees before the text.

#include <expected>
#include <string>
#include <string_view>

namespace orlato {

enum class ErrorKind {
    Capture,             // "audio capture failed: "
    Transcription,       // "transcription failed: "
    TranscriptionSetup,  // "transcription failed: ", fixed by the user under Settings
    Injection,           // "text injection failed: "
    Memo,                // "voice memo failed: "
    Other,               // shown as its own text
    Install,             // "install failed: "
    Host,                // "background host failed: "
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string text;

    // The prefix of the kind followed by the text: what the user is shown.
    std::string full_text() const;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The prefix shown before an error of this kind ("" for Other).
std::string_view error_prefix(ErrorKind kind);

// An unexpected value to return from a function that yields a Result.
std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::Other);

// "step failed: reason", keeping the kind of the inner error.
Error wrap(const Error& inner, std::string_view step);
// "phrase: reason", for steps named by a phrase such as "saving C:\x.ini".
Error wrap_phrase(const Error& inner, std::string_view phrase);
// The same error text under another kind; used where a component hands its
// errors upward as its own kind.
Error with_kind(Error inner, ErrorKind kind);

}  // namespace orlato
