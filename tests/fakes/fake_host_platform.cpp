#include "fakes/fake_host_platform.h"

#include <algorithm>

namespace orlato {

bool FakeHotkeys::register_hotkey(int id, const Hotkey& hotkey) {
    calls.push_back("+" + std::to_string(id));
    if (std::find(taken.begin(), taken.end(), hotkey) != taken.end()) return false;
    registered[id] = hotkey;
    return true;
}

void FakeHotkeys::unregister_hotkey(int id) {
    calls.push_back("-" + std::to_string(id));
    registered.erase(id);
}

Result<TrayPresence> FakeTray::add(TrayImage added, std::string_view text) {
    if (refuse_add) return fail("no session bus");
    shown = true;
    image = added;
    tooltip = text;
    return presence;
}

Status FakeTray::update(TrayImage updated, std::string_view text) {
    image = updated;
    tooltip = text;
    return {};
}

Status FakeTray::re_add() {
    ++re_adds;
    shown = true;
    return {};
}

std::optional<int> FakeTray::show_menu(const Menu& menu) {
    menus_shown.push_back(menu);
    if (during_menu) during_menu();
    return menu_answer;
}

Status FakeTray::show_notice(NoticeStyle style, std::string_view title, std::string_view text) {
    notices.push_back({style, std::string(title), std::string(text)});
    return {};
}

Result<InstanceClaim> FakeHostPlatform::try_claim_instance() {
    ++claim_tries;
    const InstanceClaim claim = claims.front();
    if (claims.size() > 1) claims.pop_front();
    return claim;
}

Status FakeHostPlatform::run(HostHandler& handler) {
    return script ? script(handler) : Status{};
}

}  // namespace orlato
