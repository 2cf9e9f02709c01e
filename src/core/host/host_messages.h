#pragma once
// The host's coalescing of its private messages. While the tray menu's modal
// loop runs (Windows' TrackPopupMenu), the system dispatches the messages
// that workers post straight to the window procedure instead of to the
// host's own loop; the host only records them here and posts them again,
// once each, after the menu has closed, so nothing a worker reported while
// the menu was open is lost.
//
// PendingMessages::mark may be called from any thread (it is one atomic OR);
// take() belongs to the host thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/host_loop.h"

namespace orlato {

// The messages that are coalesced, in the order they are posted again. The
// order puts the work that changes what the user sees (window commands, the
// settings window) before the workers' results, and Quit last, so that
// everything before it is still handled.
inline constexpr std::array<HostMessage, 4> k_coalesced_messages = {
    HostMessage::WindowCommands,
    HostMessage::ShowWindow,
    HostMessage::Work,
    HostMessage::Quit,
};

bool is_coalesced(HostMessage message);

class PendingMessages {
public:
    // Sets the message's bit (1 shifted left by its number modulo 32).
    void mark(HostMessage message);
    // Swaps the mask with 0 and returns the recorded messages, each once: the
    // coalesced set in the order of k_coalesced_messages, then any other
    // (a tray event, which the menu must not lose either) in the order of
    // their numbers.
    std::vector<HostMessage> take();

private:
    std::atomic<std::uint32_t> m_mask{0};
};

}  // namespace orlato
