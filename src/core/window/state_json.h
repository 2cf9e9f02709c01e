#pragma once
// The window state as JSON, both ways: written by the host in the order the
// window expects its keys, read back by the window process, which refuses a
// state with a missing, unknown or wrongly shaped field as a whole rather than
// drawing half of it. Used by host_message.cpp. Pure; any thread.

#include <array>
#include <string_view>

#include "base/error.h"
#include "core/window/link_json.h"
#include "core/window/window_state.h"

namespace orlato::window {

// The names of the enumerations written as texts, in their enums' order.
inline constexpr std::array<std::string_view, 3> k_runs_on_names = {"nowhere", "online", "processor"};
inline constexpr std::array<std::string_view, 3> k_fit_names = {"well", "slow", "heavy"};
inline constexpr std::array<std::string_view, 3> k_model_place_names = {"online", "missing", "installed"};
inline constexpr std::array<std::string_view, 2> k_engine_place_names = {"ready", "missing"};
inline constexpr std::array<std::string_view, 4> k_check_place_names = {"unchecked", "checking", "up-to-date",
                                                                       "available"};
inline constexpr std::array<std::string_view, 2> k_download_place_names = {"idle", "installing"};
inline constexpr std::array<std::string_view, 3> k_tone_names = {"info", "success", "error"};

Json state_json(const WindowState& state);
Result<WindowState> read_state(const Json& json);

}  // namespace orlato::window
