#include "core/window/link_json.h"

#include <algorithm>

namespace orlato::window {

namespace {

// nlohmann's reasons read "[json.exception.parse_error.101] parse error at
// line 1, column 9: syntax error while parsing value - invalid literal; last
// read: '...'". The part after the position says what is wrong; the echo of
// the input adds nothing to a line the reader drops anyway.
std::string parser_reason(std::string_view what) {
    if (const std::size_t colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
    if (const std::size_t echo = what.find("; last read:"); echo != std::string_view::npos)
        what = what.substr(0, echo);
    return std::string(what);
}

// The library's own tree builder, with every object and array counted on the
// way in: the parse stops at the first one past the bound, before the tree
// grows any deeper.
class BoundedBuilder {
public:
    explicit BoundedBuilder(Json& root) : m_builder(root, false) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const std::string& text) {
        return m_builder.number_float(value, text);
    }
    bool string(std::string& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    bool start_object(std::size_t count) { return deeper() && m_builder.start_object(count); }
    bool key(std::string& value) { return m_builder.key(value); }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t count) { return deeper() && m_builder.start_array(count); }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        m_reason = "not JSON: " + parser_reason(error.what());
        return false;
    }

    const std::string& reason() const { return m_reason; }

private:
    bool deeper() {
        if (++m_depth <= k_link_max_depth) return true;
        m_reason = "nested too deeply";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_depth = 0;
    std::string m_reason;
};

}  // namespace

Result<Json> parse_link_json(std::string_view line) {
    Json root;
    BoundedBuilder builder(root);
    if (!Json::sax_parse(line.begin(), line.end(), &builder)) {
        return fail(builder.reason().empty() ? std::string("not JSON") : builder.reason());
    }
    return root;
}

std::string link_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view json_kind_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        default:
            return "something else";
    }
}

std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t largest) {
    // A negative number is number_integer, a fraction number_float: neither
    // is an index or a count.
    if (!value.is_number_unsigned()) return std::nullopt;
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number > largest) return std::nullopt;
    return number;
}

FieldReader::FieldReader(const Json& object, std::string where, std::optional<std::string>& error)
    : m_object(object), m_where(std::move(where)), m_error(error) {
    if (!m_object.is_object()) {
        refuse((m_where.empty() ? std::string("the state") : m_where) + " is " +
               std::string(json_kind_name(m_object)) + ", not an object");
    }
}

std::string FieldReader::name(std::string_view key) const {
    std::string name = "\"" + std::string(key) + "\"";
    if (!m_where.empty()) name += " in " + m_where;
    return name;
}

void FieldReader::refuse(std::string reason) {
    if (!m_error) m_error = std::move(reason);
}

const Json* FieldReader::find(std::string_view key) {
    if (failed()) return nullptr;
    const auto found = m_object.find(key);
    if (found == m_object.end()) {
        refuse(name(key) + " is missing");
        return nullptr;
    }
    m_read.push_back(key);
    return &*found;
}

const Json& FieldReader::value(std::string_view key) {
    static const Json k_null;
    const Json* found = find(key);
    return found ? *found : k_null;
}

bool FieldReader::boolean(std::string_view key) {
    const Json* found = find(key);
    if (found && found->is_boolean()) return found->get<bool>();
    if (found) refuse(name(key) + " is " + std::string(json_kind_name(*found)) + ", not a boolean");
    return false;
}

std::string FieldReader::text(std::string_view key) {
    const Json* found = find(key);
    if (found && found->is_string()) return found->get<std::string>();
    if (found) refuse(name(key) + " is " + std::string(json_kind_name(*found)) + ", not a text");
    return {};
}

std::optional<std::string> FieldReader::text_or_null(std::string_view key) {
    const Json* found = find(key);
    if (!found || found->is_null()) return std::nullopt;
    if (found->is_string()) return found->get<std::string>();
    refuse(name(key) + " is " + std::string(json_kind_name(*found)) + ", not a text or null");
    return std::nullopt;
}

std::uint64_t FieldReader::number(std::string_view key, std::uint64_t largest) {
    const Json* found = find(key);
    if (!found) return 0;
    if (const auto number = whole_number(*found, largest)) return *number;
    refuse(name(key) + " is not a whole number from 0 to " + std::to_string(largest));
    return 0;
}

std::optional<std::uint64_t> FieldReader::number_or_null(std::string_view key, std::uint64_t largest) {
    const Json* found = find(key);
    if (!found || found->is_null()) return std::nullopt;
    if (const auto number = whole_number(*found, largest)) return number;
    refuse(name(key) + " is not null or a whole number from 0 to " + std::to_string(largest));
    return std::nullopt;
}

void FieldReader::finish() {
    if (failed() || m_read.size() == m_object.size()) return;
    for (const auto& [key, value] : m_object.items()) {
        (void)value;
        if (std::find(m_read.begin(), m_read.end(), key) == m_read.end()) {
            refuse(name(key) + " is not a key this program knows");
            return;
        }
    }
}

}  // namespace orlato::window
