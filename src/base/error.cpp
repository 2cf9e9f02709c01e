#include "base/error.h"

namespace orlato {

std::string_view error_prefix(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Capture: return "audio capture failed: ";
        case ErrorKind::Transcription:
        case ErrorKind::TranscriptionSetup: return "transcription failed: ";
        case ErrorKind::Injection: return "text injection failed: ";
        case ErrorKind::Memo: return "voice memo failed: ";
        case ErrorKind::Other: return "";
        case ErrorKind::Install: return "install failed: ";
        case ErrorKind::Host: return "background host failed: ";
    }
    return "";
}

std::string Error::full_text() const {
    std::string out(error_prefix(kind));
    out += text;
    return out;
}

std::unexpected<Error> fail(std::string text, ErrorKind kind) {
    return std::unexpected(Error{kind, std::move(text)});
}

Error wrap(const Error& inner, std::string_view step) {
    std::string text(step);
    text += " failed: ";
    text += inner.text;
    return Error{inner.kind, std::move(text)};
}

Error wrap_phrase(const Error& inner, std::string_view phrase) {
    std::string text(phrase);
    text += ": ";
    text += inner.text;
    return Error{inner.kind, std::move(text)};
}

Error with_kind(Error inner, ErrorKind kind) {
    inner.kind = kind;
    return inner;
}

}  // namespace orlato
