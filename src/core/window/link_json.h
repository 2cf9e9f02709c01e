#pragma once
// The JSON underneath the window link: reading one line with the nesting
// bounded, writing compact text that is always valid UTF-8, and reading the
// fields of an object with a plain reason for the first one that is wrong.
// Used by the command and message formats only. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace orlato::window {

// Insertion order is kept, since the state's keys go out in a fixed order.
using Json = nlohmann::ordered_json;

// The deepest nesting a line may have. A state message nests seven levels
// (a model's installing progress); the rest is room, and the bound keeps a line of a million brackets cheap to refuse.
inline constexpr std::size_t k_link_max_depth = 16;

// One line as JSON: "not JSON: " and the parser's reason, or "nested too
// deeply".
Result<Json> parse_link_json(std::string_view line);

// Compact text; bytes that are not UTF-8 inside texts become U+FFFD.
std::string link_json_text(const Json& value);

// "a number", "a text", ...: what a value is, for reasons.
std::string_view json_kind_name(const Json& value);

// A whole number from 0 to `largest`, or none.
std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t largest);

// Reads the fields of one object in turn. The first field that is missing or
// of the wrong shape is kept as the reason ("\"model\" in \"status\" is a
// number, not a text or null"); later reads then give empty values, so a
// caller reads a whole object and looks at `error` once at the end.
class FieldReader {
public:
    // `where` names the object in reasons; empty for the outermost one.
    FieldReader(const Json& object, std::string where, std::optional<std::string>& error);

    bool boolean(std::string_view key);
    std::string text(std::string_view key);
    std::optional<std::string> text_or_null(std::string_view key);
    std::uint64_t number(std::string_view key, std::uint64_t largest = UINT64_MAX);
    std::optional<std::uint64_t> number_or_null(std::string_view key, std::uint64_t largest = UINT64_MAX);
    // The raw value, for nested objects, arrays and variants; null when the
    // key is missing (and the reason is set).
    const Json& value(std::string_view key);
    // The name of a field for reasons, such as "\"model\" in \"status\"".
    std::string name(std::string_view key) const;
    // Sets the reason unless one is set already.
    void refuse(std::string reason);
    // After the last read: a key that was not read is refused as unknown.
    void finish();

    bool failed() const { return m_error.has_value(); }

private:
    const Json* find(std::string_view key);

    const Json& m_object;
    std::string m_where;
    std::optional<std::string>& m_error;
    // The keys asked for, so that finish() can name one that was not.
    std::vector<std::string_view> m_read;
};

}  // namespace orlato::window
