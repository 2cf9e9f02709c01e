// Writing the window state, on the host's side: a walk over the field lists
// in state_fields.h, putting each field under its key in list order.

#include "core/window/state_json.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/window/state_fields.h"

namespace orlato::window {

namespace {

using namespace fields_of;

// The shape for a variant's alternative that carries data: the key says which alternative it is,
// the value holds its content. Alternatives without data are written as a bare name instead.
Json single(std::string_view key, Json value) {
    Json object = Json::object();
    object[std::string(key)] = std::move(value);
    return object;
}

// The enum's number is the index into the names, so the enum must count up from zero in the same
// order as its list. For k_runs_on_names, value 2 gives "processor".
Json name_of(Names names, auto value) {
    return std::string(names.names[static_cast<std::size_t>(value)]);
}

// Declared ahead because the two need each other: Writer calls this for nested parts, and this
// makes a Writer for each part.
template <class T>
Json object_of(const T& part);

// Puts each field it is shown into one object. The overloads are chosen by
// the member's type; any other type is a part with a field list of its own.
class Writer {
public:
    // Keeps a reference and fills the caller's object in place, so that object must outlive the
    // writer.
    explicit Writer(Json& object) : m_object(object) {}

    void field(std::string_view key, const std::string& text) { put(key, text); }
    void field(std::string_view key, bool flag) { put(key, flag); }
    void field(std::string_view key, std::uint64_t number) { put(key, number); }
    // The bound is accepted so that the shared field lists fit, but it is not applied here: the
    // number is written as it stands. The default lets fields without a bound use the same
    // overload.
    void field(std::string_view key, std::uint32_t number, Largest = {}) { put(key, number); }
    void field(std::string_view key, const std::vector<std::string>& texts) { put(key, texts); }
    // An empty optional is written as null and keeps its key, because the reader refuses a state
    // with a missing field.
    void field(std::string_view key, const std::optional<std::string>& text) { put(key, or_null(text)); }
    void field(std::string_view key, const std::optional<std::uint32_t>& number) {
        put(key, or_null(number));
    }
    // Written as a list without keys, so the position alone tells the three values apart and their
    // order is part of the format.
    void field(std::string_view key, const GoogleCheck& c) {
        put(key, Json::array({c.phase, c.outcome, c.text}));
    }
    // These variants have shapes of their own. Being plain functions, they win over the templates
    // below for the same arguments.
    void field(std::string_view key, const RunsOn& runs_on);
    void field(std::string_view key, const TextStanding& standing);
    void field(std::string_view key, const UpdateCheck& check, Names names);

    template <class Enum>
    requires std::is_enum_v<Enum>
    void field(std::string_view key, Enum value, Names names) { put(key, name_of(names, value)); }
    template <class Enum>
    void field(std::string_view key, const std::optional<Enum>& value, Names names) {
        put(key, value ? name_of(names, *value) : Json(nullptr));
    }
    template <class Place>
    void field(std::string_view key, const std::variant<Place, Progress, Failure>& value, Places places) {
        put(key, place_json(value, places));
    }
    template <class Item>
    void field(std::string_view key, const std::vector<Item>& items, Items) {
        Json list = Json::array();
        for (const Item& item : items) list.push_back(object_of(item));
        put(key, std::move(list));
    }
    // Chosen over the general overload below because it is the more specialised of the two.
    // Optional texts and numbers go to the plain overloads above.
    template <class T>
    void field(std::string_view key, const std::optional<T>& part) {
        put(key, part ? object_of(*part) : Json(nullptr));
    }
    // Takes whatever no other overload fits and treats it as a part. A type without a field list
    // then fails to compile rather than being written wrongly.
    template <class T>
    void field(std::string_view key, const T& part) {
        put(key, object_of(part));
    }

private:
    void put(std::string_view key, Json value) { m_object[std::string(key)] = std::move(value); }

    template <class T>
    static Json or_null(const std::optional<T>& value) {
        return value ? Json(*value) : Json(nullptr);
    }

    // A model that is installed becomes "installed", one at 5 of 10 bytes becomes {"installing":
    // {"done": 5, "total": 10}}, and a failure goes under "failed" with its reason.
    template <class Place>
    static Json place_json(const std::variant<Place, Progress, Failure>& value, Places places) {
        if (const Place* place = std::get_if<Place>(&value)) return name_of(Names{places.names}, *place);
        if (const Progress* progress = std::get_if<Progress>(&value))
            return single(places.progress_key, object_of(*progress));
        return single("failed", object_of(std::get<Failure>(value)));
    }

    Json& m_object;
};

// Walks the part's field list with a fresh object. Nested parts come back here through
// Writer::field, so the depth of the JSON follows the depth of the state.
template <class T>
Json object_of(const T& part) {
    Json object = Json::object();
    Writer writer(object);
    fields_of::fields(writer, part);
    return object;
}

void Writer::field(std::string_view key, const RunsOn& runs_on) {
    if (const auto* place = std::get_if<RunsOnPlace>(&runs_on))
        return put(key, name_of(Names{k_runs_on_names}, *place));
    if (const auto* card = std::get_if<RunsOnGraphicsCard>(&runs_on))
        return put(key, single("graphics-card", card->card));
    put(key, single("stand-in", std::get<RunsOnStandIn>(runs_on).model));
}

// Idle has no data and no list of names, so its text is spelled out here. The other three carry
// their fields under a key.
void Writer::field(std::string_view key, const TextStanding& standing) {
    if (std::holds_alternative<StandingIdle>(standing)) return put(key, "idle");
    if (const auto* loading = std::get_if<StandingLoading>(&standing))
        return put(key, single("loading", object_of(*loading)));
    if (const auto* ready = std::get_if<StandingReady>(&standing))
        return put(key, single("ready", object_of(*ready)));
    put(key, single("failed", object_of(std::get<Failure>(standing))));
}

// The names come from the field list, as for a plain enum; the separate overload is needed because
// a check can also hold a failure.
void Writer::field(std::string_view key, const UpdateCheck& check, Names names) {
    if (const auto* place = std::get_if<UpdateCheckPlace>(&check)) return put(key, name_of(names, *place));
    put(key, single("failed", object_of(std::get<Failure>(check))));
}

}  // namespace

Json state_json(const WindowState& state) {
    return object_of(state);
}

}  // namespace orlato::window
