#include "core/window/host_message.h"

#include "core/window/link_json.h"
#include "core/window/state_json.h"

namespace orlato::window {

namespace {

constexpr std::string_view k_front = "front";
constexpr std::string_view k_close = "close";

std::string show_name(WindowPage page) {
    const std::string_view name = page_show_name(page);
    return std::string(name.empty() ? page_show_name(WindowPage::About) : name);
}

}  // namespace

std::optional<WindowPage> page_from_show_name(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (const SettingsPageEntry& entry : k_settings_pages)
        if (entry.show == name) return entry.page;
    return std::nullopt;
}

std::string state_message_text(const WindowState& state) {
    Json message = Json::object();
    message["state"] = state_json(state);
    return link_json_text(message);
}

std::string host_message_text(const HostMessage& message) {
    struct Writer {
        std::string operator()(const StateMessage& m) const { return state_message_text(m.state); }
        std::string operator()(const ShowMessage& m) const { return link_json_text(Json{{"show", show_name(m.page)}}); }
        std::string operator()(const FrontMessage&) const { return link_json_text(std::string(k_front)); }
        std::string operator()(const CloseMessage&) const { return link_json_text(std::string(k_close)); }
    };
    return std::visit(Writer{}, message);
}

Result<HostMessage> read_host_message(std::string_view line) {
    auto json = parse_link_json(line);
    if (!json) return std::unexpected(json.error());
    if (json->is_string()) {
        const std::string& word = json->get_ref<const std::string&>();
        if (word == k_front) return FrontMessage{};
        if (word == k_close) return CloseMessage{};
        return fail("unknown host message \"" + word + "\"");
    }
    if (!json->is_object() || json->size() != 1)
        return fail("a host message is a word or an object with one key");
    const std::string& key = json->begin().key();
    const Json& value = json->begin().value();
    if (key == "show") {
        if (!value.is_string()) return fail("\"show\" needs the name of a page");
        if (const auto page = page_from_show_name(value.get_ref<const std::string&>())) return ShowMessage{*page};
        return fail("\"show\" names no page: \"" + value.get<std::string>() + "\"");
    }
    if (key == "state") {
        auto state = read_state(value);
        if (!state) return std::unexpected(wrap(state.error(), "reading the state"));
        return StateMessage{std::move(*state)};
    }
    return fail("unknown host message \"" + key + "\"");
}

}  // namespace orlato::window
