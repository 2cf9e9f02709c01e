// Reading the window state back, on the window's side: a walk over the field
// lists in state_fields.h in list order. Every field is read through a
// FieldReader sharing one reason, so the first wrong field names itself and
// the rest of the state is read cheaply to its end.

#include <array>

#include "core/window/state_fields.h"
#include "core/window/state_json.h"

namespace orlato::window {

namespace {

using namespace fields_of;

// Passed as the largest number a read accepts wherever the target is 32 bits wide, so the cast
// that follows keeps the whole value: 4294967295 fits, 4294967296 would wrap to 0.
constexpr std::uint64_t k_u32 = UINT32_MAX;

using Reason = std::optional<std::string>;

// A name's position in the list is the enum's value, so the names must stand in enumerator order
// from 0: the third name gives the value 2. The match is exact, case included, and a miss returns
// none without refusing, so callers can try another shape.
template <class Enum>
std::optional<Enum> enum_named(Names names, const Json& json) {
    if (!json.is_string()) return std::nullopt;
    for (std::size_t i = 0; i < names.names.size(); ++i)
        if (json.get_ref<const std::string&>() == names.names[i]) return static_cast<Enum>(i);
    return std::nullopt;
}

// "\"info\", \"success\" or \"error\"": the names an enum field may take.
std::string names_in_words(Names names) {
    std::string words;
    for (std::size_t i = 0; i < names.names.size(); ++i) {
        if (i > 0) words += i + 1 == names.names.size() ? " or " : ", ";
        words += "\"" + std::string(names.names[i]) + "\"";
    }
    return words;
}

// The single key of a variant's object alternative, with its value.
const Json* single_value(const Json& json, std::string_view key) {
    // The order matters: key() is only valid on an object's iterator, and begin() must not be
    // dereferenced on an empty object. A second key rules the object out. The result points into
    // json and lives no longer than it.
    if (!json.is_object() || json.size() != 1 || json.begin().key() != key) return nullptr;
    return &json.begin().value();
}

// Declared ahead because Reader and read_part call each other: a member that is itself a part
// starts a new read_part, so the recursion follows the nesting of the state.
template <class T>
T read_part(const Json& json, std::string where, Reason& reason);

// Fills in each field it is shown from one object. The overloads are chosen
// by the member's type; any other type is a part with a field list of its own.
class Reader {
public:
    Reader(FieldReader& r, Reason& reason) : m_r(r), m_reason(reason) {}

    void field(std::string_view key, std::string& text) { text = m_r.text(key); }
    void field(std::string_view key, bool& flag) { flag = m_r.boolean(key); }
    void field(std::string_view key, std::uint64_t& number) { number = m_r.number(key); }
    void field(std::string_view key, std::uint32_t& number, Largest largest = {k_u32}) {
        number = static_cast<std::uint32_t>(m_r.number(key, largest.value));
    }
    void field(std::string_view key, std::optional<std::string>& text) { text = m_r.text_or_null(key); }
    void field(std::string_view key, std::optional<std::uint32_t>& number) {
        const auto read = m_r.number_or_null(key, k_u32);
        number = read ? std::optional(static_cast<std::uint32_t>(*read)) : std::nullopt;
    }
    void field(std::string_view key, std::vector<std::string>& texts);
    void field(std::string_view key, GoogleCheck& check);
    void field(std::string_view key, RunsOn& runs_on);
    void field(std::string_view key, TextStanding& standing);
    void field(std::string_view key, UpdateCheck& check, Names names);

    template <class Enum>
    requires std::is_enum_v<Enum>
    void field(std::string_view key, Enum& value, Names names) {
        const auto named = enum_named<Enum>(names, m_r.value(key));
        if (!named) m_r.refuse(m_r.name(key) + " is not " + names_in_words(names));
        // After a refusal the member still gets the enum's zero value rather than staying unset;
        // read_state drops the state once a reason is there.
        value = named.value_or(Enum{});
    }
    template <class Enum>
    void field(std::string_view key, std::optional<Enum>& value, Names names) {
        const Json& json = m_r.value(key);
        if (json.is_null()) return;
        value = enum_named<Enum>(names, json);
        if (!value) m_r.refuse(m_r.name(key) + " is not null, " + names_in_words(names));
    }
    // One of the names, an object with the progress under its key, or "failed".
    template <class Place>
    void field(std::string_view key, std::variant<Place, Progress, Failure>& value, Places places) {
        const Json& json = m_r.value(key);
        if (m_r.failed()) return;
        if (const auto place = enum_named<Place>(Names{places.names}, json)) {
            value = *place;
        } else if (const Json* progress = single_value(json, places.progress_key)) {
            value = read_part<Progress>(*progress, m_r.name(key), m_reason);
        } else if (const Json* failed = single_value(json, "failed")) {
            value = read_part<Failure>(*failed, m_r.name(key), m_reason);
        } else {
            m_r.refuse(m_r.name(key) + " is not one of its states");
        }
    }
    // The place handed to each item is the list's prefix followed by the field's name, without an
    // index, so a reason tells which list is wrong but not which entry.
    template <class Item>
    void field(std::string_view key, std::vector<Item>& items, Items what) {
        each_item(key, items, [&](const Json& item, const std::string& where) {
            return read_part<Item>(item, std::string(what.what) + where, m_reason);
        });
    }
    template <class T>
    void field(std::string_view key, std::optional<T>& part) {
        if (const Json& json = m_r.value(key); !json.is_null())
            part = read_part<T>(json, m_r.name(key), m_reason);
    }
    // Takes what no narrower overload matches: a plain function such as the one for std::string
    // wins over a template, and the overload for optional parts is more specialised. A new member
    // type that is not a part needs an overload of its own, or the call lands here and asks for a
    // field list.
    template <class T>
    void field(std::string_view key, T& part) {
        part = read_part<T>(m_r.value(key), m_r.name(key), m_reason);
    }

private:
    template <class Item, class ReadItem>
    void each_item(std::string_view key, std::vector<Item>& items, ReadItem read_item) {
        const Json& json = m_r.value(key);
        if (m_r.failed()) return;
        if (!json.is_array()) {
            m_r.refuse(m_r.name(key) + " is " + std::string(json_kind_name(json)) + ", not an array");
            return;
        }
        items.reserve(json.size());
        for (const Json& item : json) {
            items.push_back(read_item(item, m_r.name(key)));
            // The item is appended before this check, so a failed list ends with the item that
            // went wrong. Stopping here keeps the remaining items from being read.
            if (m_r.failed()) break;
        }
    }

    FieldReader& m_r;
    // The same object m_r was built on in read_part. Nested parts write to it too, which is how
    // m_r.failed() in each_item sees an item's failure.
    Reason& m_reason;
};

// The field list calls back reader.field for the members of T, and finish runs after that walk.
// The part is returned even after a failure, partly filled, so its content counts only while
// reason is empty.
template <class T>
T read_part(const Json& json, std::string where, Reason& reason) {
    FieldReader r(json, std::move(where), reason);
    Reader reader(r, reason);
    T part;
    fields_of::fields(reader, part);
    r.finish();
    return part;
}

void Reader::field(std::string_view key, std::vector<std::string>& texts) {
    each_item(key, texts, [&](const Json& item, const std::string& where) {
        if (item.is_string()) return item.get<std::string>();
        m_r.refuse(where + " holds " + std::string(json_kind_name(item)) + ", not only texts");
        return std::string();
    });
}

void Reader::field(std::string_view key, GoogleCheck& check) {
    const Json& json = m_r.value(key);
    // The size is tested before an index is used, and both numbers are checked against 32 bits
    // before get, which would convert a -1 or a fraction without complaint. [2, 5, "text"] fits; a
    // fourth element does not.
    if (json.is_array() && json.size() == 3 && json[2].is_string() && whole_number(json[0], k_u32) &&
        whole_number(json[1], k_u32)) {
        check = {json[0].get<std::uint32_t>(), json[1].get<std::uint32_t>(), json[2].get<std::string>()};
    } else {
        m_r.refuse(m_r.name(key) + " is not an array of two whole numbers and a text");
    }
}

void Reader::field(std::string_view key, RunsOn& runs_on) {
    const Json& json = m_r.value(key);
    if (m_r.failed()) return;
    // Both lookups can run up front, as single_value returns null for a string or a different key.
    // The inner value must be a text as well: {"graphics-card": 5} finds its key, fails is_string
    // and ends in the refusal.
    const Json* card = single_value(json, "graphics-card");
    const Json* stand_in = single_value(json, "stand-in");
    if (const auto place = enum_named<RunsOnPlace>(Names{k_runs_on_names}, json)) {
        runs_on = *place;
    } else if (card && card->is_string()) {
        runs_on = RunsOnGraphicsCard{card->get<std::string>()};
    } else if (stand_in && stand_in->is_string()) {
        runs_on = RunsOnStandIn{stand_in->get<std::string>()};
    } else {
        m_r.refuse(m_r.name(key) + " is not one of the places a model runs");
    }
}

void Reader::field(std::string_view key, TextStanding& standing) {
    const Json& json = m_r.value(key);
    const std::string where = m_r.name(key);
    if (m_r.failed()) return;
    // Only "idle" is a bare text. The other standings are objects with one key whose value is a
    // part, so a bare "loading" is refused.
    if (json.is_string() && json.get_ref<const std::string&>() == "idle") {
        standing = StandingIdle{};
    } else if (const Json* loading = single_value(json, "loading")) {
        standing = read_part<StandingLoading>(*loading, where, m_reason);
    } else if (const Json* ready = single_value(json, "ready")) {
        standing = read_part<StandingReady>(*ready, where, m_reason);
    } else if (const Json* failed = single_value(json, "failed")) {
        standing = read_part<Failure>(*failed, where, m_reason);
    } else {
        m_r.refuse(where + " is not one of its states");
    }
}

void Reader::field(std::string_view key, UpdateCheck& check, Names names) {
    const Json& json = m_r.value(key);
    if (const auto place = enum_named<UpdateCheckPlace>(names, json)) {
        check = *place;
    } else if (const Json* failed = single_value(json, "failed")) {
        check = read_part<Failure>(*failed, m_r.name(key), m_reason);
    } else {
        m_r.refuse(m_r.name(key) + " is not one of its states");
    }
}

}  // namespace

Result<WindowState> read_state(const Json& json) {
    Reason reason;
    // The root has no name, so its place is empty. The walk is finished before the reason is
    // looked at, and a set reason drops the half-read state.
    WindowState state = read_part<WindowState>(json, "", reason);
    if (reason) return fail(*reason);
    return state;
}

}  // namespace orlato::window
