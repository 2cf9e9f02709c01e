#pragma once
// Standard Base64 (RFC 4648, the alphabet with "+" and "/", padded with "=").
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orlato {

std::string base64_encode(std::string_view bytes);

// The bytes of a text in canonical form only: whole groups of four, "="
// only as the padding of the last group, the unused low bits of the last
// character zero, and nothing else (no white space, no line breaks, no
// URL-safe letters). A signature read any other way could be accepted in
// several spellings, so everything else is nothing.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orlato
