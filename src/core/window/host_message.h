#pragma once
// What the host sends its settings window's process: one message a line,
// the whole window state, the page to switch to, or a plain "front" or
// "close". The host writes them (`host_message_text`); the window process
// reads them back (`read_host_message`). Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "core/settings/settings_pages.h"
#include "core/window/window_state.h"

namespace orlato::window {

// A page a window process opens on or switches to. The settings pages and the
// update window are one list, which also gives the command line its names.
using WindowPage = SettingsPage;

// The page of a "show" name ("general", "shortcuts", ...); none for a name
// that is not one, and never the update window, which has none.
std::optional<WindowPage> page_from_show_name(std::string_view name);

struct StateMessage {
    WindowState state;
    bool operator==(const StateMessage&) const = default;
};
struct ShowMessage {
    WindowPage page = WindowPage::Settings;
    bool operator==(const ShowMessage&) const = default;
};
struct FrontMessage {
    bool operator==(const FrontMessage&) const = default;
};
struct CloseMessage {
    bool operator==(const CloseMessage&) const = default;
};

using HostMessage = std::variant<StateMessage, ShowMessage, FrontMessage, CloseMessage>;

// The message as one line of compact JSON, without the line feed. Texts that
// are not UTF-8 have their bad bytes replaced, so the line always parses.
// The update window has a single page and no show name; a show for it names
// "about", the page whose update part it is.
std::string host_message_text(const HostMessage& message);
// The same for a state, without copying it into a message first.
std::string state_message_text(const WindowState& state);

// One line from the host, its line ending removed.
Result<HostMessage> read_host_message(std::string_view line);

}  // namespace orlato::window
