// The other process of the Windows host tests. Its exit status is the
// answer:
//
//   orlato_host_probe claim <instance>        0 claimed, 1 held by another
//   orlato_host_probe find <instance>         0 a host runs, 1 none
//   orlato_host_probe post <instance> <n>     0 posted WM_APP + n, 1 no host
//   orlato_host_probe hotkey <vk> <ctrl+alt>  0 registered, 1 refused
//   orlato_host_probe end-session <instance>  the end of the session as
//       Windows sends it to the hidden window of class "OrlatoHost":
//       WM_QUERYENDSESSION, then WM_ENDSESSION. 0 the host agreed and, when
//       WM_ENDSESSION returned, had let go of its key F1 (its shut-down ran
//       before it returned); 1 no such window; 3 the host refused or did
//       not answer; 4 F1 was still held
//
// 2 means the arguments were wrong or the system failed. An empty instance
// ("-") is the program's own, not a separate copy.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/unicode.h"
#include "platform/host_loop.h"
#include "platform/hotkeys.h"
#include "platform/win32/desktop_session_win32.h"

namespace {

orlato::HostIdentity identity_from(const char* argument) {
    const std::string instance = argument;
    return orlato::HostIdentity{instance == "-" ? std::string() : instance};
}

int claim(const orlato::HostIdentity& identity) {
    auto platform = orlato::win32_desktop_session().open_host_platform(identity);
    if (!platform) return 2;
    auto claimed = (*platform)->try_claim_instance();
    if (!claimed) return 2;
    return *claimed == orlato::InstanceClaim::Claimed ? 0 : 1;
}

int hotkey(const char* key, const char* modifiers) {
    auto platform = orlato::win32_desktop_session().open_host_platform(orlato::HostIdentity{"probe-" + std::to_string(GetCurrentProcessId())});
    if (!platform) return 2;
    orlato::Hotkey combination;
    combination.key = static_cast<std::uint16_t>(std::strtoul(key, nullptr, 0));
    combination.ctrl = combination.alt = std::string(modifiers) == "ctrl+alt";
    return (*platform)->hotkeys().register_hotkey(1, combination) ? 0 : 1;
}

int end_session(const orlato::HostIdentity& identity) {
    std::wstring window_class = L"OrlatoHost";
    if (identity.separate_copy()) {
        window_class += L'-';
        const std::u16string instance = orlato::utf8_to_utf16(identity.instance);
        window_class.append(instance.begin(), instance.end());
    }
    HWND host = FindWindowW(window_class.c_str(), nullptr);
    if (host == nullptr) return 1;
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(host, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer) == 0 ||
        answer == FALSE)
        return 3;
    if (SendMessageTimeoutW(host, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer) == 0)
        return 3;
    if (RegisterHotKey(nullptr, 1, MOD_NOREPEAT, VK_F1) == 0) return 4;
    UnregisterHotKey(nullptr, 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string command = argv[1];
    if (command == "claim") return claim(identity_from(argv[2]));
    if (command == "find") return orlato::find_running_host(identity_from(argv[2])) ? 0 : 1;
    if (command == "post" && argc == 4) {
        const auto message = static_cast<orlato::HostMessage>(std::atoi(argv[3]));
        return orlato::post_to_running_host(identity_from(argv[2]), message) ? 0 : 1;
    }
    if (command == "hotkey" && argc == 4) return hotkey(argv[2], argv[3]);
    if (command == "end-session") return end_session(identity_from(argv[2]));
    return 2;
}
